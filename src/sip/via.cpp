#include "sip/via.h"

#include "core/text.h"
#include "sip/record.h"
#include "sip/text.h"
#include "sip/uri.h"

namespace fxsipd {
namespace {

// Cuts `text` off at its comment, when it has one.
bool take_comment(sip_via& via, std::string_view& text) {
  const size_t open = text.find('(');
  if (open == npos) return true;
  const size_t close = text.find(')');
  if (close == npos || close <= open + 1) return false;
  via.comment = text.substr(open + 1, close - open - 1);
  text = text.substr(0, open);
  return true;
}

bool parse_sent_by(sip_via& via, std::string_view text) {
  size_t colon = text.find(':');
  std::string_view host = text.substr(0, colon);
  if (const size_t open = text.find('['); open != npos) {
    const size_t close = text.find(']', open);
    if (close == npos) return false;
    host = text.substr(open + 1, close - open - 1);
    colon = text.find(':', close);
  }
  via.host += trim(host);
  if (colon != npos) via.port += trim(text.substr(colon + 1));
  // A bracket behind the reference would be read as the start of another one: the response could
  // not be written with this Via.
  if (contains(via.host, "[") || contains(via.port, "[")) return false;
  return !via.host.empty() && (colon == npos || !via.port.empty());
}

}  // namespace

bool sip_via_read(sip_via& via, std::string_view text) {
  take_until(text, '/');
  via.version += trim(take_until(text, '/'));
  while (text.starts_with(' ')) text.remove_prefix(1);
  via.protocol += trim(take_until(text, ' '));
  if (via.version.empty() || via.protocol.empty() || !take_comment(via, text)) return false;

  const size_t params_start = sip_params_start(text);
  // A bad parameter costs only itself and those behind it: the response can still be routed.
  sip_generic_param_parseall(via.params, text.substr(params_start));
  return parse_sent_by(via, text.substr(0, params_start));
}

std::optional<sip_via> sip_via_parse(std::string_view text) {
  return sip_record_parse(sip_via_read, text);
}

std::string sip_via_to_str(const sip_via& via) {
  if (via.version.empty() || via.protocol.empty() || via.host.empty()) return {};
  // A bracket of their own would be read as the start of an IPv6 reference.
  if (contains(via.host, "[") || contains(via.port, "[")) return {};
  std::string text =
      concat({"SIP/", via.version, "/", via.protocol, " ", sip_hostport_to_str(via.host, via.port),
              sip_generic_params_to_str(via.params)});
  if (!via.comment.empty()) text += concat({" (", via.comment, ")"});
  return text;
}

bool sip_via_match(const sip_via& a, const sip_via& b) {
  const std::string text = sip_via_to_str(a);
  return !text.empty() && text == sip_via_to_str(b);
}

std::string_view sip_via_branch(const sip_via& via) {
  return sip_uri_param_value(via.params, "branch");
}

}  // namespace fxsipd
