// Numbers, tokens and quoted strings as SIP and SDP spell them. Positions are indexes into the
// given text, npos when there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

inline constexpr size_t npos = std::string_view::npos;

// The decimal number that `text` begins with: 0 without digits, -1 when it does not fit an int.
int sip_atoi(std::string_view text);

// A number for a tag, a branch, a Call-ID or a first CSeq: 0 to 2^31 - 1, not guessable.
unsigned sip_build_random_number();

std::string sip_tolower(std::string_view text);

// The first `separator`, unless `stop` comes before it.
size_t next_separator(std::string_view text, char separator, char stop);

// Takes from `rest` the token before `end`, and `end` itself. Fails, leaving `rest` alone, when the
// token is empty or the text or the line ends first.
std::optional<std::string_view> sip_set_next_token(std::string_view& rest, char end);

// The first double quote at or after `from` that no backslash escapes.
size_t sip_quote_find(std::string_view text, size_t from = 0);

// True when the character at `at` has an odd number of backslashes right before it: the second
// half of a quoted pair (RFC 3261 section 25.1).
bool sip_is_escaped(std::string_view text, size_t at);

// True when `text` holds no CR or LF, and a zero byte only as a quoted pair, which is the one place
// where the grammar has one; so it cannot add a line to a message, nor end it early.
bool sip_is_one_line(std::string_view text);

// A token of RFC 3261 section 25.1, as a method is: letters, digits and -.!%*_+`'~, at least one.
bool sip_is_token(std::string_view text);

// Where the line after the first one starts. CR LF, a lone CR and a lone LF each end a line. npos
// when the first line does not end, or is folded.
size_t sip_find_next_crlf(std::string_view text);

// The position behind the empty line that ends the first lines of `text`.
size_t sip_find_next_crlfcrlf(std::string_view text);

// The length of the line end that `text` begins with: 0, 1 or 2.
constexpr size_t sip_line_end_size(std::string_view text) {
  if (text.starts_with("\r\n")) return 2;
  return text.starts_with('\r') || text.starts_with('\n') ? 1 : 0;
}

constexpr bool sip_starts_with_blank(std::string_view text) {
  return text.starts_with(' ') || text.starts_with('\t');
}

// A text that begins with a double quote loses its first and its last character.
std::string sip_strdup_without_quote(std::string_view text);

// To and from a quoted-string (RFC 3261 section 25.1). Line ends become blanks.
std::string sip_enquote(std::string_view text);
std::string sip_dequote(std::string_view text);

// Blocks the process. From one second on, only the whole seconds count.
void sip_usleep(int microseconds);

}  // namespace fxsipd
