// Any datagram: parsing it is safe, and whatever the writer makes of it parses again, with the same
// content and no line that the message did not have.
#include <array>
#include <cstdlib>

#include "core/text.h"
#include "sip/message.h"

using namespace fxsipd;

namespace {

// How many values each header that is written a line per value holds.
std::array<size_t, 11> line_counts(const sip_message& m) {
  return {m.vias.size(),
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram = text_of({data, size});
  const auto message = sip_message_parse(datagram);
  const auto strictly = sip_message_parse2(datagram);
  if (strictly && strictly != message) std::abort();
  if (!message) return 0;

  const auto text = sip_message_to_str(*message);
  if (!text) return 0;
  const auto again = sip_message_parse(*text);
  if (!again || again->sip_method != message->sip_method ||
      again->status_code != message->status_code || again->call_id != message->call_id ||
      again->cseq != message->cseq || again->headers.size() != message->headers.size() ||
      line_counts(*again) != line_counts(*message) ||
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
