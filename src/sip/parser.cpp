// The datagram is read where it lies, line by line. Only a folded line is copied before it is read.
#include "sip/parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "core/log.h"
#include "core/text.h"

namespace fxsipd {
namespace {

struct known_header {
  std::string_view name;
  bool (*set)(sip_message& message, std::string_view text);
  // For a header that is a list: the newest value as the writer gives it.
  std::string (*written)(const sip_message& message) = nullptr;
};

template <auto list, auto to_str>
std::string newest(const sip_message& message) {
  return to_str((message.*list).back());
}

std::string text_of(const sip_content_length& text) {
  return text;
}

// Sorted by name.
constexpr known_header known_header_table[] = {
    {"accept", sip_message_set_accept, newest<&sip_message::accepts, sip_content_type_to_str>},
    {"accept-encoding", sip_message_set_accept_encoding,
     newest<&sip_message::accept_encodings, sip_accept_encoding_to_str>},
    {"accept-language", sip_message_set_accept_language,
     newest<&sip_message::accept_languages, sip_accept_encoding_to_str>},
    {"alert-info", sip_message_set_alert_info,
     newest<&sip_message::alert_infos, sip_call_info_to_str>},
    {"allow", sip_message_set_allow, newest<&sip_message::allows, text_of>},
    {"authorization", sip_message_set_authorization},
    {"c", sip_message_set_content_type},
    {"call-id", sip_message_set_call_id},
    {"call-info", sip_message_set_call_info,
     newest<&sip_message::call_infos, sip_call_info_to_str>},
    {"contact", sip_message_set_contact, newest<&sip_message::contacts, sip_contact_to_str>},
    {"content-encoding", sip_message_set_content_encoding,
     newest<&sip_message::content_encodings, text_of>},
    {"content-length", sip_message_set_content_length},
    {"content-type", sip_message_set_content_type},
    {"cseq", sip_message_set_cseq},
    {"e", sip_message_set_content_encoding, newest<&sip_message::content_encodings, text_of>},
    {"error-info", sip_message_set_error_info,
     newest<&sip_message::error_infos, sip_call_info_to_str>},
    {"f", sip_message_set_from},
    {"from", sip_message_set_from},
    {"i", sip_message_set_call_id},
    {"l", sip_message_set_content_length},
    {"m", sip_message_set_contact, newest<&sip_message::contacts, sip_contact_to_str>},
    {"mime-version", sip_message_set_mime_version},
    {"proxy-authenticate", sip_message_set_proxy_authenticate},
    {"proxy-authorization", sip_message_set_proxy_authorization},
    {"record-route", sip_message_set_record_route,
     newest<&sip_message::record_routes, sip_record_route_to_str>},
    {"route", sip_message_set_route, newest<&sip_message::routes, sip_route_to_str>},
    {"t", sip_message_set_to},
    {"to", sip_message_set_to},
    {"v", sip_message_set_via, newest<&sip_message::vias, sip_via_to_str>},
    {"via", sip_message_set_via, newest<&sip_message::vias, sip_via_to_str>},
    {"www-authenticate", sip_message_set_www_authenticate},
};

// The search below relies on it: each name is lower case, and the names of one initial letter
// stand together.
constexpr bool is_sorted_by_name(const auto& table) {
  const auto lower = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == '-';
    }) && name.front() != '-';
  };
  return std::all_of(std::begin(table), std::end(table),
                     [&](const known_header& entry) { return lower(entry.name); }) &&
         std::is_sorted(
             std::begin(table), std::end(table),
             [](const known_header& a, const known_header& b) { return a.name < b.name; });
}
static_assert(is_sorted_by_name(known_header_table));

// Where the names of each initial letter start in the table, and where the table ends.
constexpr auto first_known_header = [] {
  std::array<uint8_t, 27> first{};
  for (size_t letter = 0; letter < first.size(); ++letter) {
    for (const known_header& entry : known_header_table) {
      if (static_cast<size_t>(entry.name.front() - 'a') < letter) ++first[letter];
    }
  }
  return first;
}();

// Headers in which a comma is part of the value (RFC 3261 section 7.3.1).
constexpr std::string_view unsplit_names[] = {"date", "to", "from", "cseq", "proxy-authenticate"};
constexpr std::string_view unsplit_prefixes[] = {
    "organization",
    "call-id",
    "subject",
    "user-agent",
    "server",
    "www-authenticate",
    "authentication-info",
    "proxy-authorization",
    "proxy-authentication-info",
    "expires",
    "authorization",
};

// Every value of a list gets its own copy of the name. Without a limit, one datagram that is half
// name and half commas would ask for 512 MB.
constexpr size_t max_list_name_length = 64;

bool is_list_header(std::string_view name) {
  return name.size() <= max_list_name_length &&
         std::none_of(std::begin(unsplit_names), std::end(unsplit_names),
                      [&](std::string_view unsplit) { return iequals(name, unsplit); }) &&
         std::none_of(std::begin(unsplit_prefixes), std::end(unsplit_prefixes),
                      [&](std::string_view prefix) { return istarts_with(name, prefix); });
}

// Gives `store` each value of a list. A comma within quotes or angle brackets separates nothing.
template <class Store>
bool split_list(std::string_view list, Store store) {
  const size_t last_close = list.rfind('>');
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    switch (list[i]) {
      case ',':
        if (i == start || !store(trim(list.substr(start, i - start)))) return false;
        start = i + 1;
        break;
      case '"':
        i = sip_quote_find(list, i + 1);
        if (i == npos) return false;
        break;
      case '<':
        if (last_close != npos && i < last_close) i = list.find('>', i);
        break;
      case '\\':
        if (i + 1 < list.size() && (list[i + 1] == '"' || list[i + 1] == '\\')) ++i;
        break;
      default:
        break;
    }
  }
  return start == list.size() || store(trim(list.substr(start)));
}

// How many values `split_list` finds; 0 when it fails.
size_t list_size(std::string_view list) {
  size_t count = 0;
  return split_list(list, [&](std::string_view) { return ++count != 0; }) ? count : 0;
}

// Hands out the lines of the start line and the headers, unfolded (RFC 3261 section 7.3.1).
class line_reader {
 public:
  explicit line_reader(std::string_view text) : rest_(text) {}

  // The next line without its line end, valid until the next call. Fails for a line that is empty,
  // does not end, or holds a zero byte other than as a quoted pair.
  std::optional<std::string_view> next() {
    std::string_view line;
    if (!take_line(line) || line.empty()) return std::nullopt;
    if (!sip_starts_with_blank(rest_)) return line;

    // The line end and the indentation of each continuation become as many blanks.
    const char* const start = line.data();
    unfolded_ = line;
    while (sip_starts_with_blank(rest_)) {
      while (sip_starts_with_blank(rest_)) rest_.remove_prefix(1);
      unfolded_.resize(static_cast<size_t>(rest_.data() - start), ' ');
      if (!take_line(line)) return std::nullopt;
      unfolded_ += line;
    }
    return unfolded_;
  }

  std::string_view rest() const { return rest_; }

 private:
  // Out of line it would cost a few per cent of a parse: it runs for every line.
  [[gnu::always_inline]] bool take_line(std::string_view& line) {
    const char* const end = std::min(upcoming('\r', cr_), upcoming('\n', lf_));
    if (end >= zero_ && !passes_zero_bytes(end)) return false;
    line = {rest_.data(), end};
    rest_.remove_prefix(line.size());
    rest_.remove_prefix(sip_line_end_size(rest_));
    return true;
  }

  // Whether a line that ends at `end`, the end of the text or not, ends indeed, and holds a zero
  // byte only as a quoted pair, which is the one place where the grammar has one (RFC 3261 section
  // 25.1). Rarely called, and kept out of the way of the usual line.
  [[gnu::cold]] bool passes_zero_bytes(const char* end) {
    if (end == rest_.data() + rest_.size()) return false;
    const std::string_view line(rest_.data(), static_cast<size_t>(end - rest_.data()));
    for (; zero_ < end; zero_ = find('\0', zero_ + 1)) {
      if (!sip_is_escaped(line, static_cast<size_t>(zero_ - line.data()))) return false;
    }
    return true;
  }

  // The first `c` at or behind `from`, or the end of the text.
  const char* find(char c, const char* from) const {
    const std::string_view after(from, static_cast<size_t>(rest_.data() + rest_.size() - from));
    return from + std::min(after.find(c), after.size());
  }
  const char* find(char c) const { return find(c, rest_.data()); }

  // Searches again only once `found` is passed, so that no byte is searched twice for `c`.
  const char* upcoming(char c, const char*& found) {
    if (found < rest_.data()) found = find(c);
    return found;
  }

  std::string_view rest_;
  // The next CR, LF and zero byte, or the end of the text.
  const char* cr_ = find('\r');
  const char* lf_ = find('\n');
  const char* zero_ = find('\0');
  std::string unfolded_;
};

// Status-Line = SIP-Version SP Status-Code SP Reason-Phrase, the code of three digits (RFC 3261
// section 7.2).
bool parse_status_line(sip_message& message, std::string_view line) {
  message.sip_version = take_until(line, ' ');
  const size_t blank = line.find(' ');
  const auto code = blank == 3 ? parse_decimal(line.substr(0, blank)) : std::nullopt;
  if (!code) return false;
  message.status_code = static_cast<int>(*code);
  message.reason_phrase.emplace(line.substr(blank + 1));
  return true;
}

// Request-Line = Method SP Request-URI SP SIP-Version (RFC 3261 section 7.1). A blank more before
// the URI or at the end is tolerated. Whether the method and the version are what the grammar has
// is for the refusal to say (request_refusal).
bool parse_request_line(sip_message& message, std::string_view line) {
  message.sip_method = take_until(line, ' ');
  const size_t blank = line.find(' ', 1);
  if (message.sip_method.empty() || blank == npos) return false;
  message.sip_version = line.substr(blank + 1);
  return sip_uri_read(message.req_uri, trim(line.substr(0, blank))) && !message.sip_version.empty();
}

// The same text without the parameters that have nothing in them, as in "sip:a@h;;tag=1".
std::string without_empty_params(std::string_view text) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      const size_t close = std::min(sip_quote_find(text, i + 1), text.size() - 1);
      kept += text.substr(i, close - i + 1);
      i = close;
      continue;
    }
    if (text[i] == ';') {
      const size_t next = text.find_first_not_of(" \t", i + 1);
      if (next == npos || text[next] == ';') continue;
    }
    kept += text[i];
  }
  return kept;
}

// Reads a From or To that breaks the grammar as well as it can: without its empty parameters, and
// without a display name that does not read. That is enough to name the parties in the refusal.
void reread_party(sip_message& message, std::string_view name, std::string_view value) {
  const int index = sip_message_is_known_header(name);
  if (index < 0) return;
  const auto set = known_header_table[index].set;
  std::optional<sip_from>& party = set == sip_message_set_from ? message.from : message.to;
  if (party || (set != sip_message_set_from && set != sip_message_set_to)) return;
  if (set(message, without_empty_params(value))) return;
  if (const size_t bracket = value.rfind('<'); bracket != npos) {
    set(message, without_empty_params(value.substr(bracket)));
  }
}

// In a request, a header that does not read is passed over, and reading goes on: what the others
// hold may still be enough to refuse it (RFC 3261 section 8.2.6.2).
bool parse_header(sip_message& message, std::string_view line, bool request) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == npos) return false;
  const std::string_view name = trim(line.substr(0, colon));
  const std::string_view value = line.substr(colon + 1);
  if (value.empty() && sip_message_is_known_header(name) < 0) {
    sip_message_set_header(message, name, value);  // without a value the name keeps its case
    return true;
  }
  if (sip_message_store_header(message, name, trim(value)) != 0) return true;
  if (request) reread_party(message, name, trim(value));
  return false;
}

// Leaves `lines` at the empty line. A request is read to its end, whatever fails on the way.
bool msg_header_parse(sip_message& message, line_reader& lines, bool request) {
  bool read = true;
  do {
    const auto line = lines.next();
    if (!line) return false;
    if (!parse_header(message, *line, request)) {
      read = false;
      if (!request) return false;
    }
  } while (sip_line_end_size(lines.rest()) == 0);
  return read;
}

// What follows the first `delimiter` in `text`. The sender chooses both, and memmem, unlike
// string_view::find, takes linear time whatever they are.
std::optional<std::string_view> behind(std::string_view text, std::string_view delimiter) {
  const auto* found = static_cast<const char*>(
      memmem(text.data(), text.size(), delimiter.data(), delimiter.size()));
  if (!found) return std::nullopt;
  return text.substr(static_cast<size_t>(found - text.data()) + delimiter.size());
}

// RFC 2046 section 5.1.1.
bool parse_multipart(sip_message& message, std::string_view text) {
  const std::string boundary =
      sip_dequote(sip_uri_param_value(message.content_type->params, "boundary"));
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + boundary;

  auto rest = behind(text, delimiter);
  if (!rest) return false;
  do {
    const auto next = behind(*rest, delimiter);
    if (!next) return false;
    const size_t start = sip_line_end_size(*rest) == 1 ? 1 : 2;
    const size_t end = rest->size() - next->size() - delimiter.size();
    if (end < start || !sip_message_set_body_mime(message, rest->substr(start, end - start))) {
      return false;
    }
    rest = next;
  } while (!rest->starts_with("--"));
  return true;
}

bool msg_body_parse(sip_message& message, std::string_view text, bool strict) {
  if (text.empty() || !message.content_type) return true;
  if (iequals(message.content_type->type, "multipart")) return parse_multipart(message, text);

  if (message.content_length.empty()) {
    if (strict && !sip_content_type_is(*message.content_type, "application", "sdp")) return false;
    message.content_length = std::to_string(text.size());
  }
  const int length = sip_atoi(message.content_length);
  if (length < 0 || static_cast<size_t>(length) > text.size()) return false;
  sip_message_set_body(message, text.substr(0, static_cast<size_t>(length)));
  return true;
}

// A datagram that ends before the body that its Content-Length gives is an error, and so is a
// length that is not a number (RFC 3261 sections 18.3 and 20.14).
bool length_fits(const sip_message& message, std::string_view body) {
  if (message.content_length.empty()) return true;
  const auto length = parse_decimal(message.content_length);
  return length && *length <= body.size();
}

enum class parse_result { ok, bad_start_line, bad_header, bad_length, bad_body };

parse_result parse(sip_message& message, std::string_view text, bool strict) {
  // Room for what most messages have, so that these lists are not moved as they grow.
  message.vias.reserve(2);
  message.headers.reserve(8);

  line_reader lines(text);
  const auto start = lines.next();
  if (!start) return parse_result::bad_start_line;
  // A version is no token, and so a line that begins with one is no request (RFC 3261 section
  // 7.1).
  const bool request = !istarts_with(*start, "SIP/");
  parse_result result = parse_result::ok;
  if (!(request ? parse_request_line(message, *start) : parse_status_line(message, *start))) {
    if (!request || message.sip_method.empty()) return parse_result::bad_start_line;
    result = parse_result::bad_start_line;
  }
  if (!msg_header_parse(message, lines, request) && result == parse_result::ok) {
    result = parse_result::bad_header;
  }
  if (result != parse_result::ok) return result;

  const std::string_view body = lines.rest().substr(sip_line_end_size(lines.rest()));
  if (!length_fits(message, body)) return parse_result::bad_length;
  if (!msg_body_parse(message, body, strict)) return parse_result::bad_body;
  if (message.content_length.empty()) message.content_length = "0";
  return parse_result::ok;
}

bool is_answerable(const sip_message& request) {
  return !request.vias.empty() && request.from && request.to && request.call_id && request.cseq;
}

// SIP-Version = "SIP" "/" 1*DIGIT "." 1*DIGIT, in any letter case (RFC 3261 section 7.1).
bool is_version(std::string_view version) {
  if (!istarts_with(version, "SIP/")) return false;
  version.remove_prefix(4);
  const std::string_view major = take_until(version, '.');
  return parse_decimal(major) && parse_decimal(version);
}

// The status that a request is refused with before anything is done with it, or 0: 505 for a
// version that we do not speak (RFC 3261 section 21.5.6), else 400 for what breaks the grammar or
// the rules of section 8.1.1.5: a CSeq number of 32 bits, and the method of the request line.
int request_refusal(const sip_message& request, bool read) {
  const std::string_view version = trim(request.sip_version);
  if (is_version(version) && !iequals(version, sip_protocol_version)) return 505;
  const bool sound = read && is_version(version) && sip_is_token(request.sip_method) &&
                     request.cseq && parse_decimal(request.cseq->number) &&
                     request.cseq->method == request.sip_method;
  return sound ? 0 : 400;
}

constexpr int UNREAD = -1;

// Reads a datagram by the grammar, and writes a line on standard output for what failed unless it
// is `strict`. Gives 0 when it was read, the refusal of a request that was not but can be answered,
// or UNREAD.
int read(sip_message& message, std::string_view text, bool strict) {
  const parse_result result = parse(message, text, strict);
  if (!strict) {
    switch (result) {
      case parse_result::ok:
        break;
      case parse_result::bad_start_line:
        LOG_OUT("%s %d: Could not parse start line of message.\n", __FILE_NAME__, __LINE__);
        break;
      case parse_result::bad_header:
        LOG_OUT("%s %d: error in msg_header_parse().\n", __FILE_NAME__, __LINE__);
        break;
      case parse_result::bad_length:
      case parse_result::bad_body:
        LOG_OUT("%s %d: error in msg_body_parse().\n", __FILE_NAME__, __LINE__);
        break;
    }
  }
  // The lenient reading keeps a message whose body alone did not read, without that body.
  if (result == parse_result::ok || (result == parse_result::bad_body && !strict)) return 0;
  if (!sip_message_is_request(message) || !is_answerable(message)) return UNREAD;
  return request_refusal(message, /*read=*/false);
}

}  // namespace

int sip_message_is_known_header(std::string_view name) {
  const char initial = name.empty() ? ' ' : to_lower(name.front());
  if (initial < 'a' || initial > 'z') return -1;
  const auto same_letter = [](char known, char given) { return known == to_lower(given); };
  for (int i = first_known_header[initial - 'a']; i < first_known_header[initial - 'a' + 1]; ++i) {
    const std::string_view known = known_header_table[i].name;
    if (std::equal(known.begin(), known.end(), name.begin(), name.end(), same_letter)) return i;
  }
  return -1;
}

bool sip_message_call_method(int index, sip_message& message, std::string_view value) {
  return index >= 0 && index < std::ssize(known_header_table) &&
         known_header_table[index].set(message, value);
}

size_t sip_message_store_header(sip_message& message, std::string_view name,
                                std::string_view value) {
  const int index = sip_message_is_known_header(name);
  size_t stored = 0;
  const bool is_list = value.find(',') != npos && is_list_header(name);
  // A quote or a bracket hides commas from the split, a bracket those up to a '>' anywhere behind
  // it on the line. A value that its record writes as a line that a reader would split otherwise
  // could not be written back as itself: it is refused.
  const auto is_one_value = [&](std::string_view one) {
    if (!is_list || one.find(',') == npos) return true;
    const auto written = index >= 0 ? known_header_table[index].written : nullptr;
    if (written == nullptr) return list_size(one) == 1;
    const std::string text = written(message);
    return text.find(',') == npos || list_size(text) == 1;
  };
  const auto store = [&](std::string_view one) {
    ++stored;
    if (index < 0) {
      if (!is_one_value(one)) return false;
      sip_header& header = message.headers.emplace_back();
      header.name = sip_tolower(name);
      header.value += one;
      return true;
    }
    return sip_message_call_method(index, message, one) && is_one_value(one);
  };
  if (!is_list) return store(value) ? stored : 0;
  const size_t unknown = message.headers.size();
  if (split_list(value, store)) return stored;
  if (index >= 0) return 0;
  // The grammar of a header that it does not know is any text (RFC 3261 section 25.1), which is a
  // list only when it reads as one. Otherwise it is one value, as ";;,,;;,;" is.
  message.headers.resize(unknown);
  message.headers.push_back({sip_tolower(name), std::string(value)});
  return 1;
}

sip_reading sip_message_read(std::string_view text) {
  sip_reading reading;
  sip_message& message = reading.message.emplace();
  reading.refusal = read(message, text, /*strict=*/false);
  if (reading.refusal == 0 && sip_message_is_request(message)) {
    reading.refusal = request_refusal(message, /*read=*/true);
    if (reading.refusal != 0 && !is_answerable(message)) reading.refusal = UNREAD;
  }
  if (reading.refusal == UNREAD) return {};
  return reading;
}

std::optional<sip_message> sip_message_parse(std::string_view text) {
  std::optional<sip_message> message(std::in_place);
  if (read(*message, text, /*strict=*/false) != 0) message.reset();
  return message;
}

std::optional<sip_message> sip_message_parse2(std::string_view text) {
  std::optional<sip_message> message(std::in_place);
  if (read(*message, text, /*strict=*/true) != 0) message.reset();
  return message;
}

}  // namespace fxsipd
