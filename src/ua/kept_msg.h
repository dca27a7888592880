// Messages kept after their transaction has ended. A 2xx ends an INVITE transaction at once, which
// leaves repeating it, and coping with repetitions, to the user agent (RFC 3261 sections 13.3.1.4
// and 13.2.2.4). The phone owns both lists.
#pragma once

#include <memory>
#include <string>

#include "core/ktimer.h"
#include "core/object.h"
#include "sip/message.h"

namespace fxsipd {

struct call;
struct phone;

// A message as it goes out.
struct sip_datagram {
  std::string text;
  std::string s_host;  // Dotted, or a name.
  uint16_t port = 0;
};

// What ties a response to its ACK or CANCEL.
struct invite_key {
  explicit invite_key(const sip_message& message);
  bool operator==(const invite_key&) const = default;

  std::string call_id;
  std::string from_tag;
  std::string to_tag;
  std::string cseq_number;
};

// A 2xx or a 180 that is sent again until it is acknowledged, superseded or too old. A 2xx that is
// too old ends the call that it answered for.
struct resend_msg : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "resend_msg";
  resend_msg(fxsipd::phone& owner, const sip_message& response, sip_datagram sent,
             steady_time until, milliseconds first_interval);

  fxsipd::phone& phone;
  invite_key key;
  int status_code;
  sip_datagram msg;
  steady_time deadline;
  milliseconds interval;  // Until the next sending.
  std::weak_ptr<fxsipd::call> call;
};

// An INVITE that was answered, to absorb its repetitions, or an ACK, to answer a repeated 2xx.
struct rerecv_msg {
  bool is_ack;
  invite_key key;
  sip_datagram msg;
  steady_time deadline;
};

// To be told of every response to an INVITE that is sent.
void transport_keep_response(phone& p, const sip_message& response, const sip_datagram& sent);
void transport_keep_invite(phone& p, const sip_message& invite);
void transport_send_ack(phone& p, const sip_message& ack, sip_datagram datagram);

// Each gives true when it has dealt with a received message, which then goes no further.
bool transport_resend_filter(phone& p, const sip_message& message);
bool transport_rerecv_filter(phone& p, const sip_message& message);

}  // namespace fxsipd
