#include "transaction/sip_event.h"

#include <utility>

#include "core/log.h"

namespace fxsipd {
namespace {

struct event_types {
  sip_event_type invite, ack, request, provisional, success, failure;
};

sip_event_type classify(const sip_message& message, const event_types& types) {
  if (sip_message_is_response(message)) {
    if (message.status_code / 100 == 1) return types.provisional;
    return message.status_code / 100 == 2 ? types.success : types.failure;
  }
  // A method is the whole token, case-sensitive (RFC 3261 section 7.1): INVITEX is no INVITE.
  if (message.sip_method == "INVITE") return types.invite;
  return message.sip_method == "ACK" ? types.ack : types.request;
}

bool has_start_line(const sip_message& message) {
  return sip_message_is_response(message) ||
         (sip_message_is_request(message) && message.req_uri != sip_uri{});
}

}  // namespace

sip_event_type evt_set_type_incoming_sipmessage(const sip_message& message) {
  return classify(message, {RCV_INVITE, RCV_ACK, RCV_REQUEST, RCV_1XX, RCV_2XX, RCV_3456XX});
}

sip_event_type evt_set_type_outgoing_sipmessage(const sip_message& message) {
  return classify(message, {SND_INVITE, SND_ACK, SND_REQUEST, SND_1XX, SND_2XX, SND_3456XX});
}

std::optional<sip_event> sip_parse(std::string_view text) {
  sip_reading reading = sip_message_read(text);
  if (!reading.message) {
    LOG_OUT("%s %d: could not parse message", __FILE_NAME__, __LINE__);
    return std::nullopt;
  }
  if (reading.refusal == 0 && !has_start_line(*reading.message)) {
    LOG_OUT("%s %d: sip_method is NULL or sip->req_uri is NULL", __FILE_NAME__, __LINE__);
    return std::nullopt;
  }
  return sip_event{.type = evt_set_type_incoming_sipmessage(*reading.message),
                   .msg = std::make_unique<sip_message>(std::move(*reading.message)),
                   .refusal = reading.refusal};
}

std::optional<sip_event> sip_new_outgoing_sipmessage(sip_message message) {
  if (!has_start_line(message)) return std::nullopt;
  return sip_event{.type = evt_set_type_outgoing_sipmessage(message),
                   .msg = std::make_unique<sip_message>(std::move(message))};
}

bool sip_fifo_add(sip_fifo& fifo, sip_event event) {
  if (fifo.queue.size() >= SIP_FIFO_CAPACITY) return false;
  fifo.queue.push_back(std::move(event));
  return true;
}

bool sip_fifo_insert(sip_fifo& fifo, sip_event event) {
  if (fifo.queue.size() >= SIP_FIFO_CAPACITY) return false;
  fifo.queue.insert(fifo.queue.begin(), std::move(event));
  return true;
}

std::optional<sip_event> sip_fifo_tryget(sip_fifo& fifo) {
  if (fifo.queue.empty()) return std::nullopt;
  sip_event event = std::move(fifo.queue.front());
  fifo.queue.erase(fifo.queue.begin());
  return event;
}

}  // namespace fxsipd
