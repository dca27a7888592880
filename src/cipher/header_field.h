// The numbers in the headers that ciphers put before a datagram, most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fxsipd::header_field {

inline constexpr size_t MAX_LENGTH = UINT16_MAX;

// The caller has checked that the field lies within `packet`.
inline unsigned read8(std::string_view packet, size_t offset) {
  return static_cast<uint8_t>(packet[offset]);
}
inline unsigned read16(std::string_view packet, size_t offset) {
  return read8(packet, offset) << 8 | read8(packet, offset + 1);
}

inline void append8(std::string& packet, size_t value) {
  packet += static_cast<char>(value);
}
inline void append16(std::string& packet, size_t value) {
  append8(packet, value >> 8);
  append8(packet, value);
}

}  // namespace fxsipd::header_field
