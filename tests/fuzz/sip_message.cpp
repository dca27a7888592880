// Any datagram: parsing it is safe, and whatever the writer makes of it parses again, with the same
// content and no line that the message did not have.
#include <cstdlib>

#include "core/text.h"
#include "sip/message.h"

using namespace fxsipd;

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
      sip_message_from_tag(*again) != sip_message_from_tag(*message) ||
      sip_message_to_tag(*again) != sip_message_to_tag(*message)) {
    std::abort();
  }
  const bool plain_body = message->mime_version.empty() && message->content_type &&
                          !iequals(message->content_type->type, "multipart");
  if (plain_body && sip_message_body(*again) != sip_message_body(*message)) std::abort();
  return 0;
}
