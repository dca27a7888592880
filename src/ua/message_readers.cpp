/*
 * Picks single facts out of received SIP messages and their SDP, mostly to store them in the call.
 * Each reader stands alone and copes with a missing header, either by leaving the call as it was
 * or by giving a default. Text is searched in views of the message, and what the call keeps is
 * copied.
 */
#include "ua/message_readers.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "line/uitrans.h"

namespace fxsipd {
namespace {

// A longer header is cut, so a name whose closing quote lies beyond this counts as missing.
constexpr size_t MAX_IDENTITY_HEADER = 127;
constexpr int DEFAULT_RING_TYPE = 1;

std::string_view identity_header(const sip_message& message, std::string_view name) {
  return sip_message_header_value(message, name).substr(0, MAX_IDENTITY_HEADER);
}

// What stands after the first `open` and before the next `close`.
std::optional<std::string> between(std::string_view text, std::string_view open, char close) {
  // From "Bob" <sip:200@host> the quotes give Bob, and "<sip:" with '@' gives 200. The closing
  // character is sought only after the opening one, so both may be the same.
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start + open.size());
  const size_t end = text.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, end));
}

std::optional<std::string> without_leading_blanks(std::optional<std::string> text) {
  // Text of blanks alone becomes empty but stays present, since erasing up to npos removes
  // everything.
  if (text) text->erase(0, text->find_first_not_of(' '));
  return text;
}

}  // namespace

sdp_body get_sdp(const sip_message& message) {
  if (message.bodies.empty()) {
    LOG_MSG("no body in message!");
    return {};
  }
  if (!message.content_type || !sip_content_type_is(*message.content_type, "application", "sdp")) {
    LOG_MSG("no sdp in message!");
    return {};
  }
  // present with a null sdp means that a body of type SDP did not parse, which callers can tell
  // from no SDP at all.
  sdp_body body{.present = true, .sdp = sdp_message_parse(sip_message_body(message))};
  if (!body.sdp) LOG_MSG("sdp errror!");
  return body;
}

bool sdp_is_hold(const sdp_message& sdp) {
  const auto in_use = std::find_if(sdp.m_medias.begin(), sdp.m_medias.end(), [](const auto& m) {
    return (sdp_media_is(m, "audio") || sdp_media_is(m, "image")) && !sdp_media_is_off(m);
  });
  // Only the first audio or image line in use counts. With none in use it is no hold.
  if (in_use == sdp.m_medias.end()) return false;
  const std::string_view direction = sdp_media_direction(sdp, *in_use);
  return sdp_media_address(sdp, *in_use) == "0.0.0.0" || direction == "sendonly" ||
         direction == "inactive";
}

void get_vos_key(const sip_message& message, call& c) {
  if (gi_vos_crypt == 0 || !message.call_id || message.call_id->number.empty()) return;
  // Through unsigned char, so that the number is never negative. A Call-ID that begins with 'A'
  // gives 65, which goes to the gateway as "65".
  c.i_vos_ref = static_cast<unsigned char>(message.call_id->number.front());
  LOG_FMT("vos_key=%d", c.i_vos_ref);
}

// Always overwrites the name: a message without the header clears it, unlike in
// get_p_asserted_identity.
void get_remote_party_id(const sip_message& message, call& c) {
  c.s_rpid_name =
      without_leading_blanks(between(identity_header(message, "Remote-Party-ID"), "\"", '"'));
  if (c.s_rpid_name) LOG_FMT("Remote-Party-ID=%s", c.s_rpid_name->c_str());
}

void get_p_asserted_identity(const sip_message& message, call& c) {
  const std::string_view value = identity_header(message, "P-Asserted-Identity");
  if (value.empty()) return;
  // A sips: or tel: address does not match and leaves no user.
  c.s_pai_user = without_leading_blanks(between(value, "<sip:", '@'));
  c.s_pai_name = between(value, "\"", '"');
}

void get_remote_party_outband_dtmf_type(const sip_message& message, call& c) {
  const sip_content_type* second = sip_list_get(message.accepts, 1);
  if (second == nullptr) return;
  if (iequals(sip_content_type_to_str(*second), "application/dtmf-relay")) {
    c.i_dtmf_mode = DTMF_SIP_INFO;
  }
  // Sent for any second Accept entry, whereas the mode above changes only for dtmf-relay.
  line_ui_cmd(line_of(c), "T_OB_DTMF 1");
}

int get_ring_type(const sip_message& invite) {
  if (invite.alert_infos.empty()) return DEFAULT_RING_TYPE;
  std::string_view cadence = invite.alert_infos.front().uri;
  LOG_FMT("alert info: %.*s", LOG_VIEW(cadence));
  // "<3>" leaves "3>", hence type 3. Text without a number gives 0, which falls back to the
  // default.
  if (contains(cadence, "<")) take_until(cadence, '<');
  const int type = to_int(cadence);
  return type != 0 ? type : DEFAULT_RING_TYPE;
}

}  // namespace fxsipd
