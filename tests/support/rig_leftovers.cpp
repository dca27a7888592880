// What the daemon still holds, and still sends, when it should be done.
#include <algorithm>

#include "app/app.h"
#include "core/text.h"
#include "line/timers.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

using std::to_string;

// Longer than every default timer of a call, and than the longest that can be configured.
constexpr milliseconds USUAL_RUN_OUT = 4min;
constexpr milliseconds LONGEST_RUN_OUT = 15min;

// Past every timer that can still be armed, the longest being a transfer's wait for its NOTIFY.
constexpr milliseconds QUIET_HOUR = 1h;

// The SIP messages of a daemon with nothing to do: refreshes of its registrations and subscriptions
// (RFC 3261 section 10.2.4, RFC 6665 section 4.1.2.1), and the OPTIONS that keep its registrar
// in sight. The other keep-alives and STUN are not SIP, and do not count.
bool is_refresh(const sip_text& message) {
  const std::string method = message.method();
  return method == "REGISTER" || method == "SUBSCRIBE" || method == "OPTIONS";
}

// What the outcome of a refresh shows on a telephone, in each dialect: the service that the
// account has or has lost, and in CCP the idle state that the line reports with it.
bool tells_registration(std::string_view text) {
  constexpr std::string_view tellings[] = {"SVRD",
                                           "RSIP",
                                           "LOGIN",
                                           "FAIL",
                                           "INFO CCP/1.0\ninfo-type: REGISTER\n",
                                           "STATE CCP/1.0\nphone-state: IDLE"};
  return std::ranges::any_of(tellings, [text](std::string_view t) { return text.starts_with(t); });
}

// The timers of a line's calls and of the states that they take it through. A line that the test
// has left at rest has none of them, and one that is armed would act on a call that is gone.
bool times_a_call(const ktimer_item& timer) {
  constexpr line_timer* call_timers[] = {line_hook_on_timer,
                                         line_hook_off_timer,
                                         line_hook_flash_timer,
                                         line_transfer_ex_timer,
                                         mode4_lne_retrieve_timer,
                                         mode4_lne_held_timer,
                                         line_ct_waiting_timeout,
                                         line_call_end_timeout_timer,
                                         line_incoming_call_noresponse_timeout,
                                         line_incoming_call_noanswer_forward,
                                         lne_indication_tone_timer,
                                         lne_caller_drop_call_timer,
                                         lne_bye};
  return std::ranges::any_of(call_timers, [&timer](line_timer* each) {
    return reinterpret_cast<ktimer_item::callback_id>(each) == timer.fn;
  });
}

texts armed_call_timers(const app& a, steady_time now) {
  texts found;
  for (const group& g : a.phone.groups) {
    for (const line& l : g.lines) {
      for (const ktimer_item& timer : a.ktimer.items) {
        if (timer.arg != &l || !times_a_call(timer)) continue;
        const auto due = std::chrono::ceil<milliseconds>(timer.expiry - now).count();
        found.push_back(concat({"line ", to_string(l.i_id), " in state ", to_string(l.i_state),
                                " has a timer of a call armed, due in ", to_string(due), " ms"}));
      }
    }
  }
  return found;
}

// Each kind of thing once: when it came first, and how many times.
class noise_list {
  struct entry {
    std::string what;
    milliseconds first;
    int times;
  };
  std::vector<entry> entries_;

 public:
  void add(std::string what, milliseconds at) {
    const auto same = std::ranges::find(entries_, what, &entry::what);
    if (same != entries_.end()) {
      ++same->times;
    } else {
      entries_.push_back({std::move(what), at, 1});
    }
  }

  texts list() const {
    texts out;
    for (const entry& e : entries_) {
      out.push_back(concat({e.what, ", first ", to_string(e.first.count()), " ms into the hour, ",
                            to_string(e.times), e.times == 1 ? " time" : " times"}));
    }
    return out;
  }
};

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
  add_count(found, agent.answered_invites.size(), "INVITEs kept for the 2xx of other forks");

  // The next message to arrive clears away those whose time is up.
  size_t kept = 0;
  for (const rerecv_msg& message : agent.rerecv_msgs) kept += message.deadline >= clock.now();
  add_count(found, kept, "kept INVITEs and ACKs");

  for (rig_phone& each : phones_) {
    add_count(found, each.gateway.sessions().size(), "gateway sessions of " + each.name);
  }
  return found;
}

texts rig::quiet_hour() {
  if (!started_) return {};
  for (rig_phone& each : phones_) each.take();
  const steady_time start = clock.now();
  texts found = armed_call_timers(*app_, start);
  noise_list noise;
  const auto listen = [&] {
    const milliseconds at = std::chrono::floor<milliseconds>(clock.now() - start);
    for (rig_phone& each : phones_) {
      for (const std::string& text : each.take()) {
        if (tells_registration(text)) continue;
        noise.add(concat({each.name, " got ", quoted_list({text})}), at);
      }
    }
    for (rig_peer& each : peers_) {
      for (const sip_text& message : each.take()) {
        if (is_refresh(message)) continue;
        noise.add(concat({each.address, " got ", message.summary()}), at);
      }
    }
    return false;
  };
  advance_until(listen, QUIET_HOUR);
  const texts heard = noise.list();
  found.insert(found.end(), heard.begin(), heard.end());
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
  texts found = quiet_hour();
  const texts left = leftovers();
  found.insert(found.end(), left.begin(), left.end());
  return found;
}

}  // namespace fxsipd
