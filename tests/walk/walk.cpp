// A seeded random walk through the whole daemon, on the fake clock, in every mode and dialect:
// telephone commands, requests and answers of the far end, lost and repeated datagrams, jumps of
// time and restarts of the media gateway. Afterwards everybody hangs up and the timers run out;
// then nothing may be left, and every line must be able to make a call.
//
// Single steps at random seldom string together into a transfer or a conference, so the walk also
// makes moves: a few steps in the order a user or a far end takes them, such as ":transfer", the
// target's number and a hang-up within two seconds, then the REFER answered and a NOTIFY. Moves
// and single steps are mixed, so each move starts from wherever the walk has got to.
//
// Each run ends with a tally of the paths it reached, for each mode and dialect and in all.
//
//   scripts/sandbox walk_test [SEED [STEPS]]     (or WALK_SEED, WALK_STEPS)
//
// Options are globals, so each mode and dialect walks in a process of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "core/options.h"
#include "core/text.h"
#include "line/line.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_INBOX = 40;
constexpr size_t MAX_SENT = 20;

const texts COMMANDS = {"hd",         "hu",         "hf",         ":hold",     ":retrieve",
                        ":transfer",  ":conf",      ":btransfer", "555",       "666",
                        "7#",         "ssack",      "hf1",        "*",         "DISPATCH 1",
                        "DISPATCH 2", "DISPATCH 3", "DISPATCH 4", "DISPATCH 5"};
const int STATUSES[] = {100, 180, 183, 200, 200, 202, 302, 401, 407, 486, 487, 503, 603};

// What a run can reach, by a short name for the lines of each mode and a longer one for the sum.
struct reach {
  std::string_view key;
  std::string_view what;
};
constexpr reach REACHES[] = {
    {"xfer", "transfers begun: the target's dial tone"},
    {"blind", "blind transfers: hung up within 2 s of the number"},
    {"consult", "consultations: the target called 2 s after the number"},
    {"refer>", "REFERs sent"},
    {"refer>rep", "REFERs sent with Replaces"},
    {"xfer-ok", "transfers done by the transferee"},
    {"xfer-fail", "transfers failed: NOTIFY from 300, REFER refused, lost or unsent"},
    {"ringback", "failed transfers ringing back"},
    {"released", "transfers released"},
    {"refer<", "REFERs accepted as transferee"},
    {"tgt-ok", "transferee: the target answered"},
    {"tgt-no", "transferee: the target refused"},
    {"first-end", "transferee: the first call ended while the target was called"},
    {"notify>", "NOTIFYs sent as transferee"},
    {"replaces", "calls taken over by Replaces"},
    {"conf", "three-way conferences"},
    {"conf-wait", "conferences waiting for the second party"},
    {"waiting", "calls queued as waiting"},
    {"flash-ans", "waiting calls answered by flash"},
    {"dispatch", "DISPATCH commands with a call waiting first in the queue"},
    {"disp-ans", "waiting calls answered by DISPATCH"},
    {"retrieving", "held calls ringing back"},
};

// The daemon's handlers that name a path of a transfer by themselves.
const std::map<std::string, std::string_view, std::less<>> HANDLER_REACHES = {
    {"on_ct_waiting_notify_success", "xfer-ok"}, {"on_ct_waiting_notify_failed", "xfer-fail"},
    {"ct_session_release_timer", "released"},    {"on_ct_remote_ringing_remote_answer", "tgt-ok"},
    {"on_ct_connecting_remote_busy", "tgt-no"},  {"on_ct_connecting_first_call_end", "first-end"},
};

using tally = std::map<std::string, uint64_t, std::less<>>;

// The name of each handler that passed a checkpoint in this piece of the log.
void count_checkpoints(std::string_view log, tally& handlers) {
  constexpr std::string_view MARK = "():\033[m\t\tCHECKPOINT";
  for (size_t at = log.find(MARK); at != std::string_view::npos; at = log.find(MARK, at + 1)) {
    const size_t colon = log.rfind(':', at);
    if (colon != std::string_view::npos)
      ++handlers[std::string(log.substr(colon + 1, at - colon - 1))];
  }
}

bool is_resting(line_state state) {
  return state == LS_IDLE || state == LS_IDLE_IN_HELD || state == LS_IDLE_ERROR;
}

std::vector<std::weak_ptr<call>> waiting_calls(const line& l) {
  std::vector<std::weak_ptr<call>> waiting;
  for (const call_ptr& queued : l.calls) {
    if (queued->i_status == CALL_WAITING) waiting.push_back(queued);
  }
  return waiting;
}

struct walker {
  rig r;
  std::mt19937_64 random;
  std::vector<sip_leg> legs;  // Every call the far end knows, so that it can end them all.
  std::vector<sip_text> sent;
  uint64_t step = 0;

  tally reached;
  tally handlers;
  std::vector<line_state> states;      // Of each line, as last seen.
  std::set<std::string> counted;       // Requests and responses already counted, not repeats.
  std::set<std::string> replacing;     // Call-IDs of our INVITEs with Replaces.
  std::set<const call*> seen_waiting;  // So that each waiting call counts once.

  explicit walker(uint64_t seed) : random(seed) {}

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
  bool chance(int percent) { return pick(100) < static_cast<size_t>(percent); }

  rig_phone& any_phone() {
    auto it = r.phones().begin();
    std::advance(it, static_cast<long>(pick(r.phones().size())));
    return *it;
  }

  sip_leg* leg_of(std::string_view call_id) {
    for (sip_leg& leg : legs) {
      if (leg.call_id == call_id) return &leg;
    }
    return nullptr;
  }
  sip_leg* leg_of(const sip_text& message) { return leg_of(message.call_id()); }

  // The far end's side of a call the daemon has.
  sip_leg* leg_of(const call_ptr& c) {
    return c && c->dialog ? leg_of(c->dialog->call_id) : nullptr;
  }

  void keep(const sip_text& message) {
    sent.push_back(message);
    if (sent.size() > MAX_SENT) sent.erase(sent.begin());
  }

  std::string sdp(sip_leg& leg, bool hold = false) {
    return leg.sdp({.address = hold ? "0.0.0.0" : ""});
  }

  // Watching

  void count(std::string_view key) { ++reached[std::string(key)]; }

  // Once for each request or response, however often it is repeated.
  bool first_time(const sip_text& message) {
    return counted
        .insert(concat(
            {message.call_id(), " ", std::to_string(message.cseq()), " ", message.start_line()}))
        .second;
  }

  void watch_datagram(const sip_text& message) {
    if (message.method() == "REFER" && first_time(message)) {
      count(contains(message.header("Refer-To"), "Replaces") ? "refer>rep" : "refer>");
    } else if (message.method() == "NOTIFY" && message.header("Event") == "refer" &&
               first_time(message)) {
      count("notify>");
    } else if (message.status() == 202 && message.cseq_method() == "REFER" && first_time(message)) {
      count("refer<");
    } else if (message.status() == 200 && message.cseq_method() == "INVITE" &&
               replacing.contains(message.call_id()) && first_time(message)) {
      count("replaces");
    }
  }

  void watch_lines() {
    size_t index = 0;
    for (rig_phone& phone : r.phones()) {
      const line_state now = phone.state();
      const line_state was = std::exchange(states[index++], now);
      for (const call_ptr& queued : phone.daemon_line().calls) {
        if (queued->i_status == CALL_WAITING && seen_waiting.insert(queued.get()).second) {
          count("waiting");
        }
      }
      if (now == was) continue;
      if (now == LS_CT_DIAL) count("xfer");
      if (was == LS_CT_WAITING && now == LS_DIALING) count("consult");
      if (was == LS_CT_WAITING && is_resting(now)) count("blind");
      if (now == LS_LOCAL_CONF) count("conf");
      if (now == LS_CONF_WAITING) count("conf-wait");
      if (now == LS_LOCAL_RINGING) count("ringback");
      if (now == LS_RETRIEVING) count("retrieving");
    }
  }

  // After each step.
  void tick() {
    ++step;
    count_checkpoints(r.log, handlers);
    r.log.clear();
    watch_lines();
    while (r.server.inbox.size() > MAX_INBOX) r.server.inbox.erase(r.server.inbox.begin());
    for (rig_phone& phone : r.phones()) phone.take();
  }

  void start(const texts& options) {
    r.add_phone();
    r.start_registered(options);
    states.assign(r.phones().size(), LS_IDLE_ERROR);
    auto registrations = r.server.auto_answer;
    r.server.auto_answer = [this, registrations](const sip_text& message) {
      watch_datagram(message);
      return registrations && registrations(message);
    };
  }

  // The tally, with what the handlers of the transfers show.
  tally result() const {
    tally all = reached;
    for (const auto& [name, times] : handlers) {
      if (const auto it = HANDLER_REACHES.find(name); it != HANDLER_REACHES.end()) {
        all[std::string(it->second)] += times;
      }
    }
    all["handlers"] = handlers.size();
    return all;
  }

  // Single steps

  void press(rig_phone& phone, std::string_view command) {
    line& l = phone.daemon_line();
    const std::vector<std::weak_ptr<call>> waiting = waiting_calls(l);
    const bool dispatch = command.starts_with("DISPATCH");
    // Only the first call in the queue is dispatched, and only when it waits.
    if (dispatch && gi_dispatch != 0 && l.i_state == LS_CONNECTED && !l.calls.empty() &&
        l.calls.front()->i_status == CALL_WAITING) {
      count("dispatch");
    }
    phone.send(command);
    if (l.cur_call && (dispatch || command.starts_with("hf"))) {
      for (const std::weak_ptr<call>& each : waiting) {
        if (each.lock() == l.cur_call) count(dispatch ? "disp-ans" : "flash-ans");
      }
    }
    tick();
  }

  void pass_time(milliseconds duration) {
    r.advance(duration);
    tick();
  }

  // The far end answers a datagram that came: a response it acknowledges, a request it gives
  // `status`, or none for 0.
  void respond(const sip_text& message, int status, bool hold = false) {
    sip_leg* leg = leg_of(message);
    if (leg == nullptr && message.method() == "INVITE") {
      legs.push_back(r.server.leg_of(message));
      leg = &legs.back();
    }
    if (leg != nullptr) leg->learn(message);
    if (message.status() != 0) {
      // Our own request answered: an INVITE's final response wants its ACK.
      if (leg != nullptr && message.cseq_method() == "INVITE" && message.status() >= 200) {
        keep(leg->ack(message));
      }
    } else if (message.method() != "ACK" && status != 0) {
      if (status == 401 || status == 407) {
        keep(r.server.challenge(message, status));
      } else {
        sip_parts parts;
        if (message.method() == "INVITE" && status > 180 && status < 300 && leg != nullptr) {
          parts.body = sdp(*leg, hold);
        }
        if (status == 302) parts.headers = {"Contact: <sip:888@127.0.0.2>"};
        keep(r.server.reply(message, status, parts));
      }
    }
    tick();
  }

  // Answers one datagram that came, at random, or loses it.
  void answer_one() {
    auto& inbox = r.server.inbox;
    if (inbox.empty()) return tick();
    const size_t at = pick(inbox.size());
    const sip_text message = inbox[at];
    inbox.erase(inbox.begin() + static_cast<long>(at));
    if (chance(15)) return tick();  // Lost.
    const int status = STATUSES[pick(std::size(STATUSES))];
    if (message.method() == "INVITE" && status == 180 && chance(30) && leg_of(message) != nullptr) {
      respond(message, 183, chance(10));
    } else {
      respond(message, status, chance(10));
    }
  }

  // The far end asks something of a call it knows.
  void request_one() {
    if (legs.empty() || chance(20)) {
      const texts callers = {"555", "666", "777"};
      call_in(callers[pick(callers.size())],
              !legs.empty() && chance(25) ? legs[pick(legs.size())].replaces() : "");
      return;
    }
    sip_leg& leg = legs[pick(legs.size())];
    switch (pick(8)) {
      case 0:
        keep(leg.request("BYE"));
        break;
      case 1:
        keep(leg.cancel());
        break;
      case 2:
        keep(leg.request("INVITE", {.body = sdp(leg, chance(50))}));
        break;
      case 3:
        refer(leg);
        break;
      case 4:
        notify(leg);
        break;
      case 5:
        keep(leg.request("INFO", {{"Content-Type: application/dtmf-relay"}, "Signal=5\r\n"}));
        break;
      case 6:
        if (!leg.invite.text.empty() && leg.invite.status() == 0) keep(leg.request("ACK"));
        break;
      default:
        keep(leg.request("OPTIONS"));
        break;
    }
    tick();
  }

  void one_step() {
    const size_t what = pick(100);
    if (what < 18) {
      press(any_phone(), COMMANDS[pick(COMMANDS.size())]);
    } else if (what < 33) {
      answer_one();
    } else if (what < 44) {
      request_one();
    } else if (what < 48) {
      if (!sent.empty()) r.server.send(sent[pick(sent.size())]);  // Repeated.
      tick();
    } else if (what < 60) {
      const int64_t limits[] = {1, 100, 600, 2500, 35000};
      pass_time(milliseconds(1 + pick(static_cast<size_t>(limits[pick(std::size(limits))]))));
    } else if (what < 62) {
      rig_phone& phone = any_phone();
      phone.gateway.stop();
      r.advance(milliseconds(pick(3000)));
      phone.gateway.start();
      tick();
    } else {
      make_a_move();
    }
  }

  // Requests of the far end, as the moves and the single steps make them

  void call_in(std::string_view caller, const std::string& replaces = "") {
    sip_parts parts;
    if (!replaces.empty()) parts.headers = {"Replaces: " + replaces};
    legs.push_back(r.server.open(OWN_NUMBER, caller));
    sip_leg& leg = legs.back();
    parts.body = leg.sdp();
    if (!replaces.empty()) replacing.insert(leg.call_id);
    leg.local = leg.request("INVITE", parts).header("From");
    keep(leg.invite);
    tick();
  }

  // Sometimes to a target whose call is to replace another, when the far end has one.
  void refer(sip_leg& leg) {
    std::string target = "sip:666@127.0.0.2";
    if (chance(25) && !legs.empty()) {
      std::string replaces;
      for (const char c : legs[pick(legs.size())].replaces()) {
        replaces += c == ';' ? "%3B" : c == '=' ? "%3D" : c == '@' ? "%40" : std::string(1, c);
      }
      target += "?Replaces=" + replaces;
    }
    keep(leg.request("REFER", {{concat({"Refer-To: <", target, ">"})}}));
  }

  // How the transferee's call to the target went, as far as it has got.
  void notify(sip_leg& leg, std::string_view state = "terminated") {
    const texts frags = {
        "SIP/2.0 100 Trying\r\n",    "SIP/2.0 180 Ringing\r\n",
        "SIP/2.0 200 OK\r\n",        "SIP/2.0 200 OK\r\nContent-Type: text/plain\r\n\r\n",
        "SIP/2.0 486 Busy Here\r\n", "SIP/2.0 603 Declined\r\n",
        "SIP/2.0 302 Moved\r\n",     "SIP/2.0 503 X\r\nA: b\r\n\r\n"};
    keep(leg.request("NOTIFY", {{"Event: refer", concat({"Subscription-State: ", state}),
                                 "Content-Type: message/sipfrag"},
                                frags[pick(frags.size())]}));
  }

  // Moves

  // The far end deals with all that came: the status for each request comes from `status_of`,
  // which gives 0 to leave one unanswered.
  void serve(const std::function<int(const sip_text&)>& status_of) {
    for (int round = 0; round < 4 && !r.server.inbox.empty(); ++round) {
      for (const sip_text& message : r.server.take()) respond(message, status_of(message));
    }
  }

  // As a willing far end: every INVITE rings and is answered, everything else is accepted.
  void serve() {
    serve([this](const sip_text& message) {
      if (message.method() == "INVITE" && leg_of(message) == nullptr) {
        respond(message, 180);
        return 200;
      }
      return message.method() == "REFER" ? 202 : 200;
    });
  }

  // The same, but a new INVITE rings, then `while_ringing` happens, and then it gets `status`.
  void serve_target(int status, const std::function<void()>& while_ringing = {}) {
    serve([&](const sip_text& message) {
      if (message.method() != "INVITE" || leg_of(message) != nullptr) return 200;
      respond(message, 180);
      if (while_ringing) while_ringing();
      return status;
    });
  }

  // The command, with the far end's answers to what it caused; whether the line is then in `state`.
  bool leads_to(rig_phone& phone, std::string_view command, line_state state) {
    press(phone, command);
    serve();
    return phone.state() == state;
  }

  // A call of this line, talking; made first when the line is idle.
  sip_leg* talking(rig_phone& phone) {
    if (phone.state() != LS_CONNECTED && !is_resting(phone.state()) && chance(60)) {
      press(phone, "hu");  // Starting afresh.
      serve();
    }
    if (is_resting(phone.state()) && phone.state() != LS_IDLE_ERROR) {
      if (chance(50)) {
        press(phone, "hd");
        press(phone, chance(50) ? "555#" : "777#");
      } else {
        call_in("555");
        for (rig_phone& each : r.phones()) {
          if (each.state() == LS_RINGING) press(each, "hd");
        }
      }
      serve();
    }
    if (phone.state() != LS_CONNECTED) return nullptr;
    return leg_of(phone.daemon_line().cur_call);
  }

  // The far end's part once a REFER is out: it accepts, refuses, challenges or loses it, then
  // tells how the call to the target went, or never does.
  void answer_transfer() {
    const size_t refer_status = pick(100);
    std::vector<std::string> accepted;  // Call-IDs of the REFERs accepted just now.
    serve([&](const sip_text& message) {
      if (message.method() != "REFER") return 200;
      if (refer_status < 65) {
        accepted.push_back(message.call_id());
        return 202;
      }
      if (refer_status < 75) return 407;
      if (refer_status < 88) return 0;
      const int refusals[] = {403, 488, 503, 603};
      return refusals[pick(std::size(refusals))];
    });
    if (refer_status >= 75 && refer_status < 88) pass_time(milliseconds(pick(40000)));
    for (const std::string& call_id : accepted) {
      if (chance(50)) {
        if (sip_leg* leg = leg_of(call_id)) notify(*leg, "active;expires=60");
        tick();
      }
      if (chance(85)) {
        pass_time(milliseconds(pick(3000)));
        if (sip_leg* leg = leg_of(call_id)) notify(*leg);
        tick();
      }
    }
    serve();
    ring_back();
  }

  void ring_back() {
    for (rig_phone& phone : r.phones()) {
      if (phone.state() == LS_LOCAL_RINGING && chance(70)) {
        press(phone, "hd");
        serve();
      }
    }
  }

  // ":transfer", the target's number, then a hang-up within 2 s, or a consultation.
  void move_transfer(rig_phone& phone) {
    if (talking(phone) == nullptr || !leads_to(phone, ":transfer", LS_CT_DIAL)) return;
    press(phone, "666");
    if (chance(45)) {
      pass_time(milliseconds(pick(1900)));
      press(phone, "hu");
    } else {
      pass_time(2s);
      const size_t target = pick(100);
      serve_target(target < 75 ? 200 : target < 90 ? 486 : 0);
      const size_t next = pick(100);
      if (next < 70) {
        press(phone, "hu");  // Attended, or blind while the target rings.
      } else if (next < 85) {
        press(phone, chance(50) ? ":transfer" : "hf");  // Given up.
        serve();
        return;
      } else {
        return;
      }
    }
    answer_transfer();
  }

  // The way of the other modes and dialects: a flash holds the call and the target is dialled;
  // then one of the commands that hand the held call over to it.
  void move_flash_transfer(rig_phone& phone) {
    if (talking(phone) == nullptr || !leads_to(phone, "hf", LS_DIAL)) return;
    if (chance(30)) {
      press(phone, ":transfer");  // The target's dial tone, from the held call.
      press(phone, "666");
      pass_time(milliseconds(pick(2500)));
      serve();
    } else {
      press(phone, "666#");
      serve_target(chance(70) ? 200 : 0);  // Answered, or still ringing.
    }
    const texts commands = {":transfer", ":transfer", ":btransfer", "hu", "hf"};
    press(phone, commands[pick(commands.size())]);
    answer_transfer();
  }

  // A flash holds the call, a second one is made, and ":conf" joins the three.
  void move_conference(rig_phone& phone) {
    if (talking(phone) == nullptr || !leads_to(phone, "hf", LS_DIAL) ||
        !leads_to(phone, "666#", LS_CONNECTED)) {
      return;
    }
    press(phone, ":conf");
    serve();
    line& l = phone.daemon_line();
    const size_t leaving = pick(100);
    if (leaving < 30) {
      // One of the far ends leaves first.
      std::vector<sip_leg*> parties = {leg_of(l.cur_call)};
      for (const call_ptr& queued : l.calls) parties.push_back(leg_of(queued));
      if (sip_leg* party = parties[pick(parties.size())]) keep(party->request("BYE"));
      tick();
      serve();
    } else if (leaving < 55) {
      press(phone, "hu");
      serve();
    }
  }

  // Both lines busy, a call comes and waits; a flash or a dispatch command answers it.
  void move_waiting() {
    for (rig_phone& phone : r.phones()) {
      if (!phone.daemon_line().calls.empty() && chance(70)) {
        press(phone, "hu");  // So that the new call is the first in the queue.
        serve();
      }
      talking(phone);
    }
    call_in(chance(50) ? "777" : "888");
    serve([](const sip_text&) { return 200; });
    for (rig_phone& phone : r.phones()) {
      if (waiting_calls(phone.daemon_line()).empty()) continue;
      const texts answers = {"hf",         "hf",         "hf1",        "DISPATCH 1",
                             "DISPATCH 2", "DISPATCH 3", "DISPATCH 4", "DISPATCH 5"};
      press(phone, answers[pick(answers.size())]);
      serve();
      if (chance(40)) {
        press(phone, "hf");  // And back.
        serve();
      }
    }
  }

  // The far end asks the line to call someone else in its place.
  void move_refer_in(rig_phone& phone) {
    sip_leg* leg = talking(phone);
    if (leg == nullptr) return;
    refer(*leg);
    tick();
    const size_t target = pick(100);
    const std::string first = leg->call_id;
    serve_target(target < 55   ? 200
                 : target < 75 ? 486
                 : target < 85 ? 603
                               : 0,
                 [&] {
                   if (chance(20)) {
                     // The first call ends while the target rings.
                     if (sip_leg* transferor = leg_of(first)) keep(transferor->request("BYE"));
                     tick();
                   }
                   if (chance(15)) pass_time(milliseconds(pick(5000)));
                 });
    pass_time(milliseconds(pick(2500)));
    serve();
  }

  // A new call that names a call of a line in its Replaces.
  void move_replaces() {
    std::vector<sip_leg*> live;
    for (rig_phone& phone : r.phones()) {
      if (sip_leg* leg = leg_of(phone.daemon_line().cur_call)) live.push_back(leg);
    }
    if (live.empty()) {
      if (sip_leg* leg = talking(any_phone())) live.push_back(leg);
    }
    if (live.empty()) return;
    call_in("888", live[pick(live.size())]->replaces());
    serve();
  }

  void make_a_move() {
    rig_phone& phone = any_phone();
    switch (pick(7)) {
      case 0:
      case 1:
        move_transfer(phone);
        break;
      case 6:
        move_flash_transfer(phone);
        break;
      case 2:
        move_conference(phone);
        break;
      case 3:
        move_waiting();
        break;
      case 4:
        move_refer_in(phone);
        break;
      default:
        move_replaces();
        break;
    }
  }

  // Everybody hangs up: the far end ends what it knows, and answers all else with a refusal.
  void hang_up_everything() {
    r.server.auto_answer = [this](const sip_text& message) {
      if (message.method() == "REGISTER") {
        r.server.post(r.server.make_reply(message, 200).text);
      } else if (message.status() == 0 && message.method() != "ACK") {
        r.server.post(r.server.make_reply(message, message.method() == "INVITE" ? 486 : 200).text);
      } else if (message.status() >= 200 && message.cseq_method() == "INVITE") {
        if (sip_leg* leg = leg_of(message)) r.server.post(leg->make_ack(message).text);
      }
      return true;
    };
    r.server.take();
    for (sip_leg& leg : legs) {
      leg.cancel();
      leg.request("BYE");
    }
    for (int round = 0; round < 3; ++round) {
      for (rig_phone& phone : r.phones()) phone.send("hu").take();
      r.advance(40s);
    }
  }

  bool can_call(rig_phone& phone) {
    r.server.auto_answer = nullptr;
    r.server.serve_registrations();
    r.server.take();
    phone.send("hd").send("555#");
    r.advance(5s);
    std::vector<sip_text> invites = r.server.take("INVITE");
    phone.send("hu").take();
    r.server.auto_answer = nullptr;
    hang_up_everything();
    return !invites.empty();
  }
};

// A step that failed is told with what led to it. The tally goes to `report`.
int walk(uint64_t seed, uint64_t steps, const texts& options, int report) {
  walker w(seed);
  w.r.on_failure = [&](const rig_failure& failure) {
    std::fprintf(stderr, "seed %llu step %llu: %s\n%s", static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(w.step), failure.message.c_str(),
                 w.r.flow().c_str());
    std::_Exit(2);
  };
  w.start(options);
  while (w.step < steps) w.one_step();
  std::string lines;
  for (const auto& [key, times] : w.result())
    lines += concat({key, " ", std::to_string(times), "\n"});
  if (::write(report, lines.data(), lines.size()) < 0) return 3;
  w.hang_up_everything();
  int faults = 0;
  const auto check = [&](std::string_view when) {
    if (const texts left = w.r.run_out(); !left.empty()) {
      std::string list;
      for (const std::string& each : left) list += "\n  " + each;
      std::fprintf(stderr, "seed %llu %.*s, left:%s\n", static_cast<unsigned long long>(seed),
                   static_cast<int>(when.size()), when.data(), list.c_str());
      ++faults;
    }
  };
  check("after the walk");
  for (rig_phone& phone : w.r.phones()) {
    if (!w.can_call(phone)) {
      std::fprintf(stderr, "seed %llu: %s cannot call\n", static_cast<unsigned long long>(seed),
                   phone.name.c_str());
      ++faults;
    }
  }
  check("after the last calls");
  return faults == 0 ? 0 : 1;
}

uint64_t number(const char* argument, const char* variable, uint64_t fallback) {
  const char* text = argument != nullptr ? argument : std::getenv(variable);
  return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

// What a child wrote, as "key times" lines.
tally read_tally(int from) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  tally read;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = take_until(rest, '\n');
    const size_t space = line.rfind(' ');
    if (space != std::string_view::npos) {
      read[std::string(line.substr(0, space))] = std::stoull(std::string(line.substr(space + 1)));
    }
  }
  return read;
}

// Runs one mode and dialect in a child; gives whether it passed, and adds its tally to `sum`.
bool walk_apart(uint64_t seed, uint64_t steps, const texts& options, tally& sum) {
  int report[2];
  if (::pipe(report) != 0) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    ::close(report[0]);
    std::_Exit(walk(seed, steps, options, report[1]));
  }
  ::close(report[1]);
  const tally got = read_tally(report[0]);
  ::close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  std::string name;
  for (const std::string& word : options) name += word + " ";
  std::printf("%-33s seed %-8llu %llu steps: %s\n ", name.c_str(),
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(steps),
              ok ? "ok" : "FAILED");
  for (const reach& each : REACHES) {
    const auto it = got.find(each.key);
    std::printf(" %.*s %llu", static_cast<int>(each.key.size()), each.key.data(),
                static_cast<unsigned long long>(it == got.end() ? 0 : it->second));
    sum[std::string(each.key)] += it == got.end() ? 0 : it->second;
  }
  const auto handlers = got.find("handlers");
  std::printf(" handlers %llu\n",
              static_cast<unsigned long long>(handlers == got.end() ? 0 : handlers->second));
  return ok;
}

}  // namespace
}  // namespace fxsipd

int main(int argc, char** argv) {
  using namespace fxsipd;
  const uint64_t seed = number(argc > 1 ? argv[1] : nullptr, "WALK_SEED", 1);
  const uint64_t steps = number(argc > 2 ? argv[2] : nullptr, "WALK_STEPS", 3600);
  const texts dialects[] = {{}, {"--oldui"}, {"--newui"}};
  std::vector<texts> ways;
  for (int mode = 0; mode <= 5; ++mode) {
    for (const texts& dialect : dialects) {
      texts options = {"--mode", std::to_string(mode)};
      options.insert(options.end(), dialect.begin(), dialect.end());
      // Dispatch commands in every other way, so that each mode has them in some dialect.
      if (ways.size() % 2 == 0) options.emplace_back("--dispatch");
      ways.push_back(options);
    }
  }
  int failed = 0;
  tally sum;
  for (size_t i = 0; i < ways.size(); ++i) {
    const uint64_t own_seed = seed * ways.size() + i;
    failed += walk_apart(own_seed, steps / ways.size() + 1, ways[i], sum) ? 0 : 1;
  }
  std::printf("\nReached in %llu steps:\n", static_cast<unsigned long long>(steps));
  for (const reach& each : REACHES) {
    std::printf("%8llu  %.*s\n", static_cast<unsigned long long>(sum[std::string(each.key)]),
                static_cast<int>(each.what.size()), each.what.data());
  }
  return failed == 0 ? 0 : 1;
}
