// The six table sets of the lines: the default one and the service modes 1 to 5.
#pragma once

#include "line/line.h"

namespace fxsipd {

// The set that the "mode" option selects.
const line_handle& line_state_handle();

}  // namespace fxsipd
