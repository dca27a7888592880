// A seeded random walk through the whole daemon, on the fake clock, in every mode and dialect:
// telephone commands, requests and answers of the far end, lost and repeated datagrams, jumps of
// time and restarts of the media gateway. Afterwards everybody hangs up and the timers run out;
// then nothing may be left, and every line must be able to make a call.
//
//   scripts/sandbox walk_test [SEED [STEPS]]     (or WALK_SEED, WALK_STEPS)
//
// Options are globals, so each mode and dialect walks in a process of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/text.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_INBOX = 40;
constexpr size_t MAX_SENT = 20;

const texts COMMANDS = {"hd",         "hu",  "hf",  ":hold", ":retrieve", ":transfer", ":conf",
                        ":btransfer", "555", "666", "7#",    "ssack",     "hf1",       "*"};
const int STATUSES[] = {100, 180, 183, 200, 200, 202, 302, 401, 407, 486, 487, 503, 603};

struct walker {
  rig r;
  std::mt19937_64 random;
  std::vector<sip_leg> legs;  // Every call the far end knows, so that it can end them all.
  std::vector<sip_text> sent;
  uint64_t step = 0;

  explicit walker(uint64_t seed) : random(seed) {}

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
  bool chance(int percent) { return pick(100) < static_cast<size_t>(percent); }

  rig_phone& any_phone() {
    auto it = r.phones().begin();
    std::advance(it, static_cast<long>(pick(r.phones().size())));
    return *it;
  }

  sip_leg* leg_of(const sip_text& message) {
    for (sip_leg& leg : legs) {
      if (leg.call_id == message.call_id()) return &leg;
    }
    return nullptr;
  }

  void keep(const sip_text& message) {
    sent.push_back(message);
    if (sent.size() > MAX_SENT) sent.erase(sent.begin());
  }

  std::string sdp(sip_leg& leg, bool hold = false) {
    return leg.sdp({.address = hold ? "0.0.0.0" : ""});
  }

  // The far end answers one datagram that came, or loses it.
  void answer_one() {
    auto& inbox = r.server.inbox;
    if (inbox.empty()) return;
    const size_t at = pick(inbox.size());
    const sip_text message = inbox[at];
    inbox.erase(inbox.begin() + static_cast<long>(at));
    if (chance(15)) return;  // Lost.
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
      return;
    }
    if (message.method() == "ACK") return;
    const int status = STATUSES[pick(std::size(STATUSES))];
    sip_parts parts;
    if (status == 401 || status == 407) {
      keep(r.server.challenge(message, status));
      return;
    }
    if (message.method() == "INVITE" && status >= 180 && status < 300 && leg != nullptr &&
        (status != 180 || chance(30))) {
      if (status != 180) parts.body = sdp(*leg, chance(10));
    }
    if (status == 302) parts.headers = {"Contact: <sip:888@127.0.0.2>"};
    keep(r.server.reply(message, status, parts));
  }

  // The far end asks something of a call it knows.
  void request_one() {
    if (legs.empty() || chance(20)) {
      const texts callers = {"555", "666", "777"};
      sip_parts parts;
      if (!legs.empty() && chance(25)) {
        parts.headers = {"Replaces: " + legs[pick(legs.size())].replaces()};
      }
      legs.push_back(r.server.open(OWN_NUMBER, callers[pick(callers.size())]));
      sip_leg& leg = legs.back();
      parts.body = leg.sdp();
      leg.local = leg.request("INVITE", parts).header("From");
      keep(leg.invite);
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
        keep(leg.request("REFER", {{"Refer-To: <sip:666@127.0.0.2>"}}));
        break;
      case 4: {
        const texts frags = {"SIP/2.0 100 Trying\r\n", "SIP/2.0 200 OK\r\n",
                             "SIP/2.0 486 Busy Here\r\n", "SIP/2.0 503 X\r\nA: b\r\n\r\n"};
        keep(leg.request("NOTIFY", {{"Event: refer", "Subscription-State: terminated",
                                     "Content-Type: message/sipfrag"},
                                    frags[pick(frags.size())]}));
        break;
      }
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
  }

  void one_step() {
    ++step;
    const size_t what = pick(100);
    if (what < 30) {
      any_phone().send(COMMANDS[pick(COMMANDS.size())]).take();
    } else if (what < 55) {
      answer_one();
    } else if (what < 72) {
      request_one();
    } else if (what < 77) {
      if (!sent.empty()) r.server.send(sent[pick(sent.size())]);  // Repeated.
    } else if (what < 95) {
      const int64_t limits[] = {1, 100, 600, 2500, 35000};
      r.advance(milliseconds(1 + pick(static_cast<size_t>(limits[pick(std::size(limits))]))));
    } else if (what < 98) {
      rig_phone& phone = any_phone();
      phone.gateway.stop();
      r.advance(milliseconds(pick(3000)));
      phone.gateway.start();
    } else {
      r.settle();
    }
    while (r.server.inbox.size() > MAX_INBOX) r.server.inbox.erase(r.server.inbox.begin());
    for (rig_phone& phone : r.phones()) phone.take();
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

// A step that failed is told with what led to it.
int walk(uint64_t seed, uint64_t steps, const texts& options) {
  walker w(seed);
  w.r.on_failure = [&](const rig_failure& failure) {
    std::fprintf(stderr, "seed %llu step %llu: %s\n%s", static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(w.step), failure.message.c_str(),
                 w.r.flow().c_str());
    std::_Exit(2);
  };
  w.r.add_phone();
  w.r.start_registered(options);
  while (w.step < steps) w.one_step();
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
      ways.push_back(options);
    }
  }
  int failed = 0;
  for (size_t i = 0; i < ways.size(); ++i) {
    const uint64_t own_seed = seed * ways.size() + i;
    const uint64_t own_steps = steps / ways.size() + 1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) std::_Exit(walk(own_seed, own_steps, ways[i]));
    int status = 0;
    waitpid(child, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string name;
    for (const std::string& word : ways[i]) name += word + " ";
    std::printf("%-22s seed %-8llu %llu steps: %s\n", name.c_str(),
                static_cast<unsigned long long>(own_seed),
                static_cast<unsigned long long>(own_steps), ok ? "ok" : "FAILED");
    failed += ok ? 0 : 1;
  }
  return failed == 0 ? 0 : 1;
}
