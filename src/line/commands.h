// The commands of the line process, and the events they raise.
#pragma once

#include "line/line.h"

namespace fxsipd {

// Set by the command "mdebug".
inline bool gi_mdebug_p = false;

void line_process_command(line& l, std::string_view received);

}  // namespace fxsipd
