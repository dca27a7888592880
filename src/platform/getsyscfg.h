// The device's configuration store. A port to a device replaces getsyscfg.cpp and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// The value of `key` as the store holds it now; nothing when the key is absent.
std::optional<std::string> getsyscfg(std::string_view key);

}  // namespace fxsipd
