#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace fxsipd {
namespace {

int read_int(std::string_view text, int base) {
  const long long value = std::strtoll(std::string(text).c_str(), nullptr, base);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

std::string concat(std::initializer_list<std::string_view> pieces) {
  size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  std::string joined;
  joined.reserve(length);
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

int to_int(std::string_view text) {
  return read_int(text, 10);
}

int to_int_prefixed(std::string_view text) {
  return read_int(text, 0);
}

std::optional<uint32_t> parse_decimal(std::string_view text, uint32_t max) {
  uint32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || value > max) return std::nullopt;
  return value;
}

}  // namespace fxsipd
