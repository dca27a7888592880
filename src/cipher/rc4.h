// The RC4 stream cipher: a datagram cipher of its own, and the core of the VOS2000 cipher.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fxsipd {

// Enciphers and deciphers alike, each datagram from the start of the key stream. It never fails.
std::optional<std::string> rc4_crypt_datagram(std::string_view datagram, std::string_view key);

struct rc4_state {
  uint8_t x = 0;
  uint8_t y = 0;
  std::array<uint8_t, 256> m{};
};

// An empty key counts as one zero byte.
rc4_state rc4_setup(std::string_view key);

// XORs `data` with the next bytes of the key stream.
void rc4_crypt(rc4_state& state, std::span<char> data);

}  // namespace fxsipd
