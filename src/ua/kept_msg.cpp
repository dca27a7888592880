/*
 * Keeps copies of messages around an INVITE in two lists of the phone, then repeats or absorbs
 * them by their invite_key. Our 180 and 2xx responses go to resend_msgs, where each entry has a
 * timer that sends it again. Our ACKs and the INVITEs handed in go to rerecv_msgs, which has no
 * timers and is purged as messages pass transport_rerecv_filter. New entries go to the front of a
 * list, so the back is the oldest, and both the purge and the size limit rely on that.
 */
#include "ua/kept_msg.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "transaction/sip_timer.h"
#include "ua/incoming_ack.h"
#include "ua/phone.h"
#include "ua/search.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// Also the span by which a kept 180 is dropped ahead of unanswer_exp. One life for all entries of
// rerecv_msgs keeps that list in order of deadline.
constexpr milliseconds KEEP_TIME = 10s;

// A proxy may give up on a call that it has not heard of for a while (RFC 3261 section 13.3.1.1).
constexpr milliseconds RESEND_180_INTERVAL = 60s;

// Far more than the lines of a device need, but a peer that floods a call with re-INVITEs cannot
// fill the memory.
constexpr size_t MAX_KEPT = 64;

// Called before a push, so that a list never exceeds MAX_KEPT: the 65th entry pushes out the
// oldest.
template <class T>
void make_room(klist<T>& list) {
  if (list.size() >= MAX_KEPT) list.items.pop_back();
}

// Compares addresses, not keys, so that just this entry goes. The reference passed in dangles
// afterwards.
void forget(phone& p, const resend_msg& kept) {
  klist_delete(p.resend_msgs, [&](const resend_msg& other) { return &other == &kept; });
}

// The To tag is not compared: a CANCEL has none, and a refusal need not repeat that of the 180.
bool resend_msg_cancel_cmp(const resend_msg& kept, const invite_key& key) {
  return kept.status_code < 200 && kept.key.call_id == key.call_id &&
         kept.key.from_tag == key.from_tag && kept.key.cseq_number == key.cseq_number;
}

resend_msg* find_ringing(phone& p, const invite_key& key) {
  return klist_search(p.resend_msgs,
                      [&](const resend_msg& kept) { return resend_msg_cancel_cmp(kept, key); });
}

ktimer_result transport_resend(resend_msg& kept) {
  phone& p = kept.phone;
  const steady_time now = clock_now();
  if (now > kept.deadline) {
    LOG_MSG("timeout!");
    LOG_MSG("Delete 1 resend message!");
    // Taken before forget destroys the entry and its weak pointer. It is null for a 180, and for a
    // 2xx whose call was not found or has gone.
    const call_ptr unconfirmed = kept.call.lock();
    forget(p, kept);
    if (unconfirmed) call_ended_without_ack(*unconfirmed);
    return KTIMER_DONE;
  }
  transport_send_datagram(p, kept.msg);
  if (kept.status_code < 200) return KTIMER_AGAIN;
  // RFC 3261 section 13.3.1.4: the interval doubles up to T2, and the last wait ends with 64*T1.
  kept.interval = std::min(2 * kept.interval, retransmit_t2);
  // Rounded up, so that the last timer does not fire just short of the deadline. With T1 at 500 ms
  // and T2 at 4 s, the 2xx goes again after 0.5, 1.5, 3.5 and 7.5 s, then every 4 s until 31.5 s,
  // and the last wait is cut to 0.5 s.
  const milliseconds rest = std::chrono::ceil<milliseconds>(kept.deadline - now);
  ktimer_set(timers_of(p), std::min(kept.interval, rest), transport_resend, kept);
  return KTIMER_DONE;
}

void keep_for_repeats(phone& p, bool is_ack, const sip_message& message, sip_datagram datagram) {
  make_room(p.rerecv_msgs);
  klist_push(p.rerecv_msgs,
             rerecv_msg{is_ack, invite_key(message), std::move(datagram), clock_now() + KEEP_TIME});
}

void rerecv_send(phone& p, const rerecv_msg& kept) {
  transport_send_datagram(p, kept.msg);
}

// The key includes the To tag, so a 2xx from another telephone of a forked call does not get the
// ACK meant for the first.
bool answer_repeated_response(phone& p, const sip_message& response) {
  LOG_MSG("is invite response");
  LOG_FMT("rerecv_list size = %zu", p.rerecv_msgs.size());
  const invite_key key(response);
  const rerecv_msg* ack = klist_search(
      p.rerecv_msgs, [&](const rerecv_msg& kept) { return kept.is_ack && kept.key == key; });
  if (ack != nullptr) rerecv_send(p, *ack);
  return ack != nullptr;
}

bool is_repeated_invite(phone& p, const sip_message& invite) {
  LOG_MSG("is invite msg!");
  const invite_key key(invite);
  return klist_search(p.rerecv_msgs, [&](const rerecv_msg& kept) {
           // The whole text must match, not just the key: only a true repetition is absorbed.
           return !kept.is_ack && kept.key == key && kept.msg.text == sip_message_to_str(invite);
         }) != nullptr;
}

}  // namespace

// A missing field becomes an empty string, so two messages that both lack it still compare equal
// in it.
invite_key::invite_key(const sip_message& message)
    : call_id(message.call_id ? sip_call_id_to_str(*message.call_id) : ""),
      from_tag(sip_message_from_tag(message)),
      to_tag(sip_message_to_tag(message)),
      cseq_number(message.cseq ? message.cseq->number : "") {}

resend_msg::resend_msg(fxsipd::phone& owner, const sip_message& response, sip_datagram sent,
                       steady_time until, milliseconds first_interval)
    : obj_header(obj_name, &owner),
      phone(owner),
      key(response),
      status_code(response.status_code),
      msg(std::move(sent)),
      deadline(until),
      interval(first_interval) {}

void transport_keep_response(phone& p, const sip_message& response, const sip_datagram& sent) {
  const auto keep = [&](milliseconds lifetime, milliseconds interval) -> resend_msg& {
    make_room(p.resend_msgs);
    resend_msg& kept =
        klist_push(p.resend_msgs, p, response, sent, clock_now() + lifetime, interval);
    ktimer_set(timers_of(p), interval, transport_resend, kept);
    return kept;
  };
  const int status = response.status_code;
  const resend_msg* ringing = find_ringing(p, invite_key(response));
  if (status == 180 && ringing == nullptr) {
    // With unanswer_exp at 180000 the life is 180 - 10 = 170 s: the 180 goes again after 60 and
    // 120 s, and the timer at 180 s deletes it.
    keep(seconds(unanswer_exp / 1000) - KEEP_TIME, RESEND_180_INTERVAL);
  }
  // Must come before keep, whose make_room could drop the very entry that `ringing` points to.
  if (status >= 200 && ringing != nullptr) forget(p, *ringing);
  if (status / 100 == 2) {
    resend_msg& kept = keep(64 * retransmit_t1, retransmit_t1);
    // Our response has the request's To and From, so it names the dialog as the request does.
    if (call* answered = phone_search_call_by_dialog_uas(p, response)) {
      kept.call = answered->weak_from_this();
    }
  }
}

void transport_keep_invite(phone& p, const sip_message& invite) {
  if (auto text = sip_message_to_str(invite))
    keep_for_repeats(p, false, invite, {std::move(*text)});
}

void transport_send_ack(phone& p, const sip_message& ack, sip_datagram datagram) {
  keep_for_repeats(p, true, ack, std::move(datagram));
  // The ACK just kept is at the front, so its first sending and its repetitions take the same
  // path.
  rerecv_send(p, *klist_first(p.rerecv_msgs));
}

bool transport_resend_filter(phone& p, const sip_message& message) {
  if (message.sip_method.starts_with("ACK")) {
    LOG_MSG("is ack!");
    const invite_key key(message);
    const auto resend_msg_ack_cmp = [&](const resend_msg& kept) {
      return kept.status_code >= 200 && kept.key == key;
    };
    // A second ACK finds no entry any more and gives false, so the call is not told twice from
    // here.
    return p.resend_msgs.items.remove_if(resend_msg_ack_cmp) > 0 &&
           transport_process_ack(p, message);
  }
  if (message.sip_method.starts_with("CANCEL")) {
    LOG_MSG("is Cancel!");
    // Only stops the repeated 180. The CANCEL itself still goes further, as the result is false.
    if (const resend_msg* ringing = find_ringing(p, invite_key(message))) forget(p, *ringing);
  }
  return false;
}

bool transport_rerecv_filter(phone& p, const sip_message& message) {
  const steady_time now = clock_now();
  // The oldest is last, so the loop can stop at the first entry that is still valid.
  while (!p.rerecv_msgs.empty() && now > klist_last(p.rerecv_msgs)->deadline) {
    LOG_MSG("Delete 1 message!");
    p.rerecv_msgs.items.pop_back();
  }
  if (sip_message_is_response(message)) {
    return sip_message_cseq_method(message) == "INVITE" && answer_repeated_response(p, message);
  }
  return message.sip_method.starts_with("INVITE") && is_repeated_invite(p, message);
}

}  // namespace fxsipd
