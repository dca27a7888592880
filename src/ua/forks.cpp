#include "ua/forks.h"

#include <algorithm>

#include "transaction/sip_timer.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

// A device has a few lines, and calls out one at a time on each.
constexpr size_t MAX_ANSWERED = 16;

// More than any proxy forks to. Each new fork draws a BYE to wherever its Contact says, so a
// stranger who knows the INVITE cannot aim more of them than this.
constexpr size_t MAX_FORKS = 16;

milliseconds kept_for() {
  return 64 * retransmit_t1;
}

ktimer_result forget_answered_invite(answered_invite& answered) {
  klist_delete(phone_of(answered.line).answered_invites,
               [&](const answered_invite& other) { return &other == &answered; });
  return KTIMER_DONE;
}

}  // namespace

answered_invite::answered_invite(call& c, const sip_message& sent, const sip_message& ok)
    : line(line_of(c)), number(c.contact), invite(sent), key(ok) {}

void phone_keep_answered_invite(call& c, const sip_message& sent, const sip_message& ok) {
  phone& p = phone_of(c);
  if (p.answered_invites.size() >= MAX_ANSWERED) p.answered_invites.items.pop_back();
  answered_invite& answered = klist_push(p.answered_invites, c, sent, ok);
  ktimer_set(timers_of(p), kept_for(), forget_answered_invite, answered);
}

answered_invite* phone_search_answered_invite(phone& p, const sip_message& ok) {
  const invite_key key(ok);
  return klist_search(p.answered_invites, [&](const answered_invite& answered) {
    const invite_key& first = answered.key;
    return first.call_id == key.call_id && first.from_tag == key.from_tag &&
           first.cseq_number == key.cseq_number && first.to_tag != key.to_tag;
  });
}

bool answered_invite_add_fork(answered_invite& answered, std::string_view tag) {
  std::vector<std::string>& forks = answered.forks;
  if (forks.size() >= MAX_FORKS || std::find(forks.begin(), forks.end(), tag) != forks.end()) {
    return false;
  }
  forks.emplace_back(tag);
  ktimer_restart(timers_of(phone_of(answered.line)), kept_for(), forget_answered_invite, answered);
  return true;
}

}  // namespace fxsipd
