#include "cipher/rc4.h"

#include <numeric>
#include <utility>

namespace fxsipd {

rc4_state rc4_setup(std::string_view key) {
  if (key.empty()) key = std::string_view("\0", 1);
  rc4_state state;
  std::iota(state.m.begin(), state.m.end(), uint8_t{0});
  uint8_t j = 0;
  for (size_t i = 0; i < state.m.size(); ++i) {
    j = static_cast<uint8_t>(j + state.m[i] + key[i % key.size()]);
    std::swap(state.m[i], state.m[j]);
  }
  return state;
}

void rc4_crypt(rc4_state& state, std::span<char> data) {
  auto& [x, y, m] = state;
  for (char& c : data) {
    ++x;
    y = static_cast<uint8_t>(y + m[x]);
    std::swap(m[x], m[y]);
    c = static_cast<char>(c ^ m[static_cast<uint8_t>(m[x] + m[y])]);
  }
}

std::optional<std::string> rc4_crypt_datagram(std::string_view datagram, std::string_view key) {
  std::string result(datagram);
  rc4_state state = rc4_setup(key);
  rc4_crypt(state, result);
  return result;
}

}  // namespace fxsipd
