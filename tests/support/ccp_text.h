// The texts of the CCP dialect as the telephone gets them (docs/line-protocol.md), for tests that
// expect them. Each ends with the empty line that closes a CCP message.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace fxsipd {

// The line's state, and any lines that tell more of it, each ending in a newline.
inline std::string ccp_state(std::string_view state, std::string_view detail = "") {
  return concat({"STATE CCP/1.0\nphone-state: ", state, "\n", detail, "\n\n"});
}

// The call record of a call that has ended.
inline std::string ccp_record(std::string_view direction, std::string_view number,
                              std::string_view name, std::string_view start,
                              std::string_view duration) {
  return concat({"INFO CCP/1.0\ninfo-type: CDR\ndirection: ", direction, "\nnumber: ", number,
                 "\nname: ", name, "\nstart: ", start, "\nduration: ", duration, "\n\n"});
}

}  // namespace fxsipd
