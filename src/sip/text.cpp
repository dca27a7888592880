#include "sip/text.h"

#include <sys/select.h>

#include <algorithm>
#include <climits>

#include "core/random.h"
#include "core/text.h"

namespace fxsipd {

int sip_atoi(std::string_view text) {
  const int value = to_int(text);
  return value == INT_MIN || value == INT_MAX ? -1 : value;
}

unsigned sip_build_random_number() {
  return random_number();
}

std::string sip_tolower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = to_lower(c);
  return lowered;
}

size_t next_separator(std::string_view text, char separator, char stop) {
  for (size_t i = 0; i < text.size() && text[i] != stop; ++i) {
    if (text[i] == separator) return i;
  }
  return npos;
}

std::optional<std::string_view> sip_set_next_token(std::string_view& rest, char end) {
  size_t length = 0;
  for (; length < rest.size() && rest[length] != end; ++length) {
    if (rest[length] == '\r' || rest[length] == '\n') return std::nullopt;
  }
  if (length == 0 || length == rest.size()) return std::nullopt;
  const std::string_view token = rest.substr(0, length);
  rest.remove_prefix(length + 1);
  return token;
}

size_t sip_quote_find(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') return i;
    if (text[i] == '\\') ++i;
  }
  return npos;
}

bool sip_is_escaped(std::string_view text, size_t at) {
  if (at == 0) return false;
  // npos + 1 is 0: nothing but backslashes before it.
  const size_t run = at - (text.find_last_not_of('\\', at - 1) + 1);
  return run % 2 == 1;
}

bool sip_is_one_line(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n' || (text[i] == '\0' && !sip_is_escaped(text, i))) {
      return false;
    }
  }
  return true;
}

bool sip_is_token(std::string_view text) {
  constexpr std::string_view marks = "-.!%*_+`'~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'z') || marks.find(c) != npos;
  });
}

size_t sip_find_next_crlf(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == npos) return npos;
  const size_t next = end + sip_line_end_size(text.substr(end));
  return sip_starts_with_blank(text.substr(next)) ? npos : next;
}

size_t sip_find_next_crlfcrlf(std::string_view text) {
  for (size_t at = 0;;) {
    const size_t next = sip_find_next_crlf(text.substr(at));
    if (next == npos) return npos;
    at += next;
    if (const size_t empty_line = sip_line_end_size(text.substr(at))) return at + empty_line;
  }
}

std::string sip_strdup_without_quote(std::string_view text) {
  if (!text.starts_with('"')) return std::string(text);
  text.remove_prefix(1);
  if (!text.empty()) text.remove_suffix(1);
  return std::string(text);
}

std::string sip_enquote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\' || c == '\x7f') quoted += '\\';
    quoted += c == '\r' || c == '\n' ? ' ' : c;
  }
  return quoted += '"';
}

std::string sip_dequote(std::string_view text) {
  if (!text.starts_with('"')) return std::string(text);
  text.remove_prefix(1);
  // The closing quote goes first, even one that a backslash stands before.
  if (text.ends_with('"')) text.remove_suffix(1);
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && ++i == text.size()) break;
    plain += text[i];
  }
  return plain;
}

void sip_usleep(int microseconds) {
  constexpr int second = 1'000'000;
  timeval delay{.tv_sec = microseconds / second,
                .tv_usec = microseconds < second ? microseconds : 0};
  select(0, nullptr, nullptr, nullptr, &delay);
}

}  // namespace fxsipd
