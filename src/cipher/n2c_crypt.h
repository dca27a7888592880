// The N2C cipher: a tag and a length, then every byte of the datagram through a built-in map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// Nothing for a datagram that is empty or too long for the header: it then goes out plain.
std::optional<std::string> n2c_encrypt(std::string_view datagram);

// Nothing when the tag or the length is wrong, or the datagram has 8 bytes or fewer: it then goes
// on as received.
std::optional<std::string> n2c_decrypt(std::string_view datagram);

// The layers beneath.

struct n2c_maps {
  std::array<uint8_t, 256> EncodeMapTable{};
  std::array<uint8_t, 256> DecodeMapTable{};
};

// Mode 1 gives the built-in maps, 2 the complement, and 3 random maps, which it prints.
std::optional<n2c_maps> init_security_map(int mode);

std::optional<std::string> n2c_map_encrypt(const n2c_maps& maps, std::string_view datagram);
std::optional<std::string> n2c_map_decrypt(const n2c_maps& maps, std::string_view datagram);

// Prints the bytes in hexadecimal on standard output.
void dump(std::string_view bytes);

}  // namespace fxsipd
