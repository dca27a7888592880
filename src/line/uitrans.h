// A line's connection to the line process: one text per datagram, or per line on the console.
// docs/line-protocol.md has the commands and the texts.
#pragma once

#include "line/line.h"

namespace fxsipd {

// Opens the socket and greets; 0 or -1.
int line_connect_ui(line& l);

// Never blocks. A text that the line process has no room for waits, and of too many the oldest
// goes.
void line_ui_cmd(line& l, std::string_view text);

}  // namespace fxsipd
