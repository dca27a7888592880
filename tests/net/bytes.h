// Messages written out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace fxsipd {

// Blanks between the bytes are left out.
inline std::string hex(std::string_view digits) {
  std::string bytes;
  for (; !(digits = trim(digits)).empty(); digits.remove_prefix(2)) {
    bytes += static_cast<char>(std::stoi(std::string(digits.substr(0, 2)), nullptr, 16));
  }
  return bytes;
}

inline std::string be16(size_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string dns_name(std::string_view name) {
  std::string bytes;
  while (!name.empty()) {
    const std::string_view label = take_until(name, '.');
    bytes += static_cast<char>(label.size());
    bytes += label;
  }
  return bytes + '\0';
}

enum dns_type { DNS_A = 1, DNS_CNAME = 5, DNS_SRV = 33 };

inline std::string dns_record(std::string_view owner, dns_type type, const std::string& data) {
  return dns_name(owner) + be16(type) + hex("0001 0000003c") + be16(data.size()) + data;
}

}  // namespace fxsipd
