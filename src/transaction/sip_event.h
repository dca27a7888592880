// The events that drive a transaction, and the queue in which they wait. An event owns its message
// until the state machine takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "sip/message.h"

namespace fxsipd {

// Counts from 1 and is too wide ever to repeat, so the order of ids is the order of creation.
using sip_transaction_id = uint64_t;

enum sip_event_type {
  TIMEOUT_A,
  TIMEOUT_B,
  TIMEOUT_D,
  TIMEOUT_E,
  TIMEOUT_F,
  TIMEOUT_K,
  TIMEOUT_G,
  TIMEOUT_H,
  TIMEOUT_I,
  TIMEOUT_J,
  RCV_INVITE,
  RCV_ACK,
  RCV_REQUEST,
  RCV_1XX,
  RCV_2XX,
  RCV_3456XX,
  SND_INVITE,
  SND_ACK,
  SND_REQUEST,
  SND_1XX,
  SND_2XX,
  SND_3456XX,
  KILL_TRANSACTION,  // No machine has a row for this or the next.
  UNKNOWN_EVENT,
  TIMEOUT_GIVE_UP,  // The final response that nobody expected any more has indeed not come.
};

constexpr bool evt_is_received_request(sip_event_type type) {
  return type >= RCV_INVITE && type <= RCV_REQUEST;
}
constexpr bool evt_is_received_response(sip_event_type type) {
  return type >= RCV_1XX && type <= RCV_3456XX;
}
constexpr bool evt_is_outgoing_request(sip_event_type type) {
  return type >= SND_INVITE && type <= SND_REQUEST;
}
constexpr bool evt_is_outgoing_response(sip_event_type type) {
  return type >= SND_1XX && type <= SND_3456XX;
}
constexpr bool evt_is_message(sip_event_type type) {
  return type >= RCV_INVITE && type <= SND_3456XX;
}

struct sip_event {
  sip_event_type type = UNKNOWN_EVENT;
  sip_transaction_id transaction_id = 0;  // 0 until the event is given to a transaction.
  std::unique_ptr<sip_message> msg;       // Absent in a timer event.
  // For a received request that is to be refused as it was read (sip_reading): the status. Such an
  // event is for no transaction.
  int refusal = 0;
};

// A request goes by how its method begins, a response by its class; any status outside 100 to 299
// counts as a failure.
sip_event_type evt_set_type_incoming_sipmessage(const sip_message& message);
sip_event_type evt_set_type_outgoing_sipmessage(const sip_message& message);

// A received datagram as an event. One that is not SIP gets a line on standard output; one that is
// to be refused comes with its refusal.
std::optional<sip_event> sip_parse(std::string_view text);

// A message to send as an event. Fails for a request without a method or a request-URI.
std::optional<sip_event> sip_new_outgoing_sipmessage(sip_message message);

inline constexpr size_t SIP_FIFO_CAPACITY = 1000;

struct sip_fifo {
  // Oldest first. It rarely holds more than two, and an empty vector, unlike a deque, is free.
  std::vector<sip_event> queue;
};

// Add at the back, or at the front. A full queue refuses the event, which is then lost.
bool sip_fifo_add(sip_fifo& fifo, sip_event event);
bool sip_fifo_insert(sip_fifo& fifo, sip_event event);

std::optional<sip_event> sip_fifo_tryget(sip_fifo& fifo);

}  // namespace fxsipd
