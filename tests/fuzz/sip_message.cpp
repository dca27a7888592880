// Any datagram: parsing it is safe, and whatever the writer makes of it parses again, with the same
// content and no line that the message did not have.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/text.h"
#include "sip/message.h"

using namespace fxsipd;

namespace {

// How many values each header that is a list holds.
std::array<size_t, 16> list_sizes(const sip_message& m) {
  return {m.vias.size(),
          m.allows.size(),
          m.content_encodings.size(),
          m.accepts.size(),
          m.accept_encodings.size(),
          m.accept_languages.size(),
          m.record_routes.size(),
          m.routes.size(),
          m.contacts.size(),
          m.authorizations.size(),
          m.www_authenticates.size(),
          m.proxy_authenticates.size(),
          m.proxy_authorizations.size(),
          m.call_infos.size(),
          m.alert_infos.size(),
          m.error_infos.size()};
}

// A message without its parties, a status that RFC 3261 section 7.2 does not know, and credentials
// or a challenge without the realm and nonce that they are written with, which nothing that we
// send carries.
bool writer_may_refuse(const sip_message& m) {
  const auto incomplete = [](const auto& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const auto& auth) { return auth.realm.empty() || auth.nonce.empty(); });
  };
  return !m.from || !m.to ||
         (m.sip_method.empty() && (m.status_code < 100 || m.status_code > 699)) ||
         incomplete(m.authorizations) || incomplete(m.proxy_authorizations) ||
         incomplete(m.www_authenticates) || incomplete(m.proxy_authenticates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram = text_of({data, size});
  const auto message = sip_message_parse(datagram);
  const auto strictly = sip_message_parse2(datagram);
  if (strictly && strictly != message) std::abort();
  if (!message) return 0;

  // Whatever was read can be written, or a request would go unanswered.
  const auto text = sip_message_to_str(*message);
  if (!text) {
    if (writer_may_refuse(*message)) return 0;
    std::abort();
  }
  const auto again = sip_message_parse(*text);
  if (!again || again->sip_method != message->sip_method ||
      again->status_code != message->status_code || again->call_id != message->call_id ||
      again->cseq != message->cseq || again->headers.size() != message->headers.size() ||
      list_sizes(*again) != list_sizes(*message) ||
      sip_message_from_tag(*again) != sip_message_from_tag(*message) ||
      sip_message_to_tag(*again) != sip_message_to_tag(*message)) {
    std::abort();
  }
  const bool plain_body = message->mime_version.empty() && message->content_type &&
                          !iequals(message->content_type->type, "multipart");
  if (plain_body && sip_message_body(*again) != sip_message_body(*message)) std::abort();

  // The writer's own text is read and written back as it stands. (The first write may still change
  // what a reader sees: a name without a value, which keeps its case, is written with a blank one.)
  // Parts are written with a boundary of the writer's own, which their Content-Type does not name.
  if (!message->bodies.empty() && !plain_body) return 0;
  const auto text_again = sip_message_to_str(*again);
  const auto third = text_again ? sip_message_parse(*text_again) : std::nullopt;
  if (!third || sip_message_to_str(*third) != text_again) std::abort();
  return 0;
}
