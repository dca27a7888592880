// What the daemon still holds when it should hold nothing.
#include "app/app.h"
#include "core/text.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

using std::to_string;

// Longer than every default timer of a call, and than the longest that can be configured.
constexpr milliseconds USUAL_RUN_OUT = 4min;
constexpr milliseconds LONGEST_RUN_OUT = 15min;

void add_count(texts& found, size_t count, std::string_view what) {
  if (count != 0) found.push_back(concat({to_string(count), " ", what}));
}

void add_transactions(texts& found, const sip_transaction_list& list) {
  for (const auto& transaction : list) {
    const std::string& method = transaction->cseq.method;
    const bool refresh = transaction->kind == NICT && transaction->state != NICT_TERMINATED &&
                         (method == "REGISTER" || method == "SUBSCRIBE");
    if (refresh) continue;
    found.push_back(concat({method, " transaction in state ", to_string(transaction->state)}));
  }
}

void add_group(texts& found, const group& g) {
  for (const line& l : g.lines) {
    const std::string of =
        concat({" of line ", to_string(l.i_id), " in state ", to_string(l.i_state)});
    add_count(found, l.cur_call ? 1 : 0, "current call" + of);
    add_count(found, l.calls.size(), "queued calls" + of);
    add_count(found, l.ct_sessions.size(), "transfers" + of);
  }
  for (const alias& account : g.aliases) {
    for (const contact& number : account.contacts) {
      if (number.i_call == 0) continue;
      found.push_back(
          concat({to_string(number.i_call), " calls counted on ", number.s_dial_digits}));
    }
  }
}

}  // namespace

texts rig::leftovers() {
  texts found;
  if (!started_) return found;
  settle();
  fxsipd::phone& agent = app_->phone;
  for (const group& g : agent.groups) add_group(found, g);
  for (const sip_kind kind : {ICT, IST, NICT, NIST}) {
    add_transactions(found, sip_stack_transactions(agent.sip_stack, kind));
  }
  add_count(found, agent.ended_calls.size(), "ended calls");
  add_count(found, agent.trans_to_free.size(), "transactions to free");
  add_count(found, agent.resend_msgs.size(), "responses kept for repeating");

  // The next message to arrive clears away those whose time is up.
  size_t kept = 0;
  for (const rerecv_msg& message : agent.rerecv_msgs) kept += message.deadline >= clock.now();
  add_count(found, kept, "kept INVITEs and ACKs");

  for (rig_phone& each : phones_) {
    add_count(found, each.gateway.sessions().size(), "gateway sessions of " + each.name);
  }
  return found;
}

texts rig::run_out() {
  advance(USUAL_RUN_OUT);
  advance_until([this] { return leftovers().empty(); }, LONGEST_RUN_OUT - USUAL_RUN_OUT);
  for (rig_phone& each : phones_) each.take();
  for (rig_peer& each : peers_) {
    each.take();
    each.other_datagrams.clear();
  }
  return leftovers();
}

}  // namespace fxsipd
