// A line's event connection to its media gateway. Nothing that arrives on it is used, but its loss
// is how the line learns that the gateway has restarted.
#pragma once

#include "line/line.h"

namespace fxsipd {

// Tries once a second until the line has its gateway client and its codecs, and again after a loss.
void line_connect_mg(line& l);

}  // namespace fxsipd
