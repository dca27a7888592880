// Numbers in network byte order, inside messages that are held as strings. Whoever reads has
// checked that the bytes are there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fxsipd::wire {

constexpr uint8_t get8(std::string_view in, size_t at) {
  return static_cast<uint8_t>(in[at]);
}
constexpr uint16_t get16(std::string_view in, size_t at) {
  return static_cast<uint16_t>(get8(in, at) << 8 | get8(in, at + 1));
}
constexpr uint32_t get32(std::string_view in, size_t at) {
  return uint32_t{get16(in, at)} << 16 | get16(in, at + 2);
}

inline void put8(std::string& out, uint8_t value) {
  out += static_cast<char>(value);
}
inline void put16(std::string& out, uint16_t value) {
  put8(out, static_cast<uint8_t>(value >> 8));
  put8(out, static_cast<uint8_t>(value));
}
inline void put32(std::string& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value >> 16));
  put16(out, static_cast<uint16_t>(value));
}

}  // namespace fxsipd::wire
