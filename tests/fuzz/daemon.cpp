// The whole daemon with a call in progress, given SIP datagrams and commands of the telephone. Each
// input gets a daemon of its own, registered and with one answered incoming call, so that a finding
// repeats. The input is records separated by NUL bytes, each led by its kind:
//
//   L command     from the telephone, as it stands
//   R datagram    from the registrar and proxy, as it stands
//   X datagram    from a stranger at another address
//   D METHOD      a request inside the call; further lines are headers that replace the usual
//                 ones ("Name:" removes one), and a blank line begins the body
//   A STATUS      a response to the latest request of the daemon, in the same form
//   T n           time passes: n seconds
//
// Afterwards the telephone hangs up and every timer runs out. Then the daemon must hold nothing: no
// call, transaction, kept message or gateway session.
#include <cstdlib>

#include "core/text.h"
#include "line/line.h"
#include "support/rig.h"

using namespace fxsipd;

namespace {

constexpr size_t MAX_RECORDS = 64;
constexpr size_t MAX_RECORD = 4000;

// "FIRST\nName: value\n...\n\nbody" as a start and the parts of a message.
std::string parts_of(std::string_view record, sip_parts& parts) {
  const std::string first(take_until(record, '\n'));
  for (std::string_view rest = record; !rest.empty();) {
    const std::string_view line = take_until(rest, '\n');
    if (line.empty()) {
      parts.body = std::string(rest);
      break;
    }
    parts.headers.emplace_back(line);
  }
  return first;
}

int seconds_of(std::string_view text) {
  int value = 0;
  for (const char digit : text.substr(0, 3)) {
    if (digit < '0' || digit > '9') break;
    value = value * 10 + (digit - '0');
  }
  return value;
}

// The daemon's latest request on the call, which an A record answers.
void take_messages(rig& daemon, sip_leg& call, sip_text& latest_request) {
  for (sip_text& message : daemon.server.take()) {
    if (message.call_id() != call.call_id) continue;
    call.learn(message);
    if (message.status() == 0 && message.method() != "ACK") latest_request = std::move(message);
  }
}

void play(rig& daemon, sip_leg& call, rig_peer& stranger, std::string_view record,
          sip_text& latest_request) {
  const char kind = record.front();
  record.remove_prefix(1);
  switch (kind) {
    case 'L':
      daemon.phone.send(record);
      break;
    case 'R':
      daemon.server.send({.text = std::string(record)});
      break;
    case 'X':
      stranger.send({.text = std::string(record)});
      break;
    case 'D': {
      sip_parts parts;
      const std::string method = parts_of(record, parts);
      daemon.server.send(call.make_request(method, parts));
      break;
    }
    case 'A': {
      if (latest_request.text.empty()) break;
      sip_parts parts;
      const int status = seconds_of(parts_of(record, parts));
      daemon.server.send(daemon.server.make_reply(latest_request, status, parts));
      break;
    }
    case 'T':
      daemon.advance(std::chrono::seconds(seconds_of(record)));
      break;
    default:
      break;
  }
  take_messages(daemon, call, latest_request);
  daemon.phone.take();
  stranger.take();
}

bool holds_calls(const line& l) {
  return l.cur_call || !l.calls.empty() || !l.ct_sessions.empty();
}

// As a user who wants to be done: puts the handset down, answers what rings back and hangs up
// again, takes back a call that was left on hold to end it, and undoes a log-out or a failure of
// the hardware, in which a held call waits. The far end answers nothing, so each round waits for
// the daemon to give up its requests.
void end_every_call(rig& daemon) {
  daemon.phone.send("hu");
  for (int round = 0; round < 4 && holds_calls(daemon.phone.daemon_line()); ++round) {
    switch (daemon.phone.state()) {
      case LS_IDLE:
        if (!daemon.phone.daemon_line().calls.empty()) daemon.phone.send(":retrieve");
        break;
      case LS_RINGING:
      case LS_RETRIEVING:
      case LS_LOCAL_RINGING:
        daemon.phone.send("hd");
        break;
      case LS_HW_FAIL:
        daemon.phone.send("HW");
        break;
      case LS_LOGOUT:
        daemon.phone.send(":login");
        break;
      default:
        break;
    }
    daemon.phone.send("hu");
    daemon.advance(40s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rig daemon;
  rig_peer& stranger = daemon.add_peer("127.0.0.9");
  daemon.start_registered();
  sip_leg call = daemon.call_in(daemon.phone);
  sip_text latest_request;

  std::string_view input = text_of({data, size});
  for (size_t records = 0; !input.empty() && records < MAX_RECORDS; ++records) {
    const std::string_view record = take_until(input, '\0').substr(0, MAX_RECORD);
    if (!record.empty()) play(daemon, call, stranger, record, latest_request);
  }

  end_every_call(daemon);
  const texts left = daemon.run_out();
  if (!left.empty()) {
    daemon.fail_fatally({}, "left when the timers have run out: " + quoted_list(left));
  }
  return 0;
}
