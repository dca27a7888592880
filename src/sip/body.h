// The body of a message, or one part of a multipart body (RFC 2046 section 5.1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/headers.h"

namespace fxsipd {

struct sip_body {
  std::string body;  // any bytes, zero bytes included
  // Only a MIME part has these; the type of a plain body is in its message.
  sip_list<sip_header> headers;
  std::optional<sip_content_type> content_type;

  bool operator==(const sip_body&) const = default;
};

// A text that does not parse leaves the part without a content type.
bool sip_body_set_contenttype(sip_body& body, std::string_view text);
void sip_body_set_header(sip_body& body, std::string_view name, std::string_view value);

// One or more header lines, an empty line, and the content.
std::optional<sip_body> sip_body_parse_mime(std::string_view text);

// The content, behind the part's headers and an empty line when it has any.
std::optional<std::string> sip_body_to_str(const sip_body& body);

}  // namespace fxsipd
