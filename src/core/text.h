// Text helpers that do not depend on the locale, and that are defined for any input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fxsipd {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Comparisons without regard to ASCII letter case.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}
constexpr bool istarts_with(std::string_view text, std::string_view prefix) {
  return iequals(text.substr(0, prefix.size()), prefix);
}

constexpr bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// `text` without the blanks, tabs and line ends around it.
constexpr std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) {
    return c <= ' ' && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// What `rest` holds before the first `separator`, or all of it; `rest` moves behind the separator.
constexpr std::string_view take_until(std::string_view& rest, char separator) {
  const std::string_view taken = rest.substr(0, rest.find(separator));
  rest.remove_prefix(taken.size() < rest.size() ? taken.size() + 1 : rest.size());
  return taken;
}

// The pieces joined, in one allocation.
std::string concat(std::initializer_list<std::string_view> pieces);

// Reads as atoi does (white space, a sign, then digits up to the first other character; 0 when
// there are none), but stops at the limits of int instead of wrapping.
int to_int(std::string_view text);

// Reads as strtol does with base 0 ("0x" hexadecimal, a leading zero octal), stopping at the limits
// of int.
int to_int_prefixed(std::string_view text);

// The value of a text that is decimal digits and nothing else, when it is at most `max`.
std::optional<uint32_t> parse_decimal(std::string_view text, uint32_t max = UINT32_MAX);

// The same bytes seen as numbers or as characters.
inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view text_of(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace fxsipd
