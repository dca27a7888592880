// The line of a test that a failure is reported at, and the lists that failures show.
#pragma once

#include <string>
#include <vector>

namespace fxsipd {

// As a default argument it names the caller.
struct place {
  place(const char* in = __builtin_FILE(), int at = __builtin_LINE()) : file(in), line(at) {}

  const char* file;
  int line;
};

// The texts as a test would write them, in braces and with escapes.
std::string quoted_list(const std::vector<std::string>& list);

}  // namespace fxsipd
