#include "sip/body.h"

#include "core/text.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

// Like a header of the message, a header of a part holds a zero byte only as a quoted pair.
bool parse_part_header(sip_body& body, std::string_view line) {
  if (!sip_is_one_line(trim(line))) return false;
  const std::string_view name = trim(take_until(line, ':'));
  const std::string_view value = trim(line);
  if (name.empty() || value.empty()) return false;
  if (istarts_with(name, "content-type")) return sip_body_set_contenttype(body, value);
  sip_body_set_header(body, name, value);
  return true;
}

bool append_line(std::string& text, std::string_view prefix, std::string_view rest) {
  text += concat({prefix, rest, "\r\n"});
  return !rest.empty() && sip_is_one_line(rest);
}

}  // namespace

bool sip_body_set_contenttype(sip_body& body, std::string_view text) {
  body.content_type = sip_content_type_parse(text);
  return body.content_type.has_value();
}

void sip_body_set_header(sip_body& body, std::string_view name, std::string_view value) {
  body.headers.push_back({std::string(name), std::string(value)});
}

std::optional<sip_body> sip_body_parse_mime(std::string_view text) {
  sip_body body;
  do {
    const size_t next = sip_find_next_crlf(text);
    if (next == npos || !parse_part_header(body, text.substr(0, next))) return std::nullopt;
    text.remove_prefix(next);
  } while (sip_line_end_size(text) == 0);
  body.body = text.substr(sip_line_end_size(text));
  return body;
}

std::optional<std::string> sip_body_to_str(const sip_body& body) {
  std::string text;
  if (body.content_type &&
      !append_line(text, "content-type: ", sip_content_type_to_str(*body.content_type))) {
    return std::nullopt;
  }
  for (const sip_header& header : body.headers) {
    if (!append_line(text, "", sip_header_to_str(header))) return std::nullopt;
  }
  if (!text.empty()) text += "\r\n";
  text += body.body;
  return text;
}

}  // namespace fxsipd
