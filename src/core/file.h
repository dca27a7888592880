// Reading a small file whole.
#pragma once

#include <optional>
#include <string>

namespace fxsipd {

// Nothing when the file cannot be opened or read.
std::optional<std::string> read_file(const std::string& path);

}  // namespace fxsipd
