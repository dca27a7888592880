// The whole daemon inside a test: the real `app`, run pass by pass on the fake clock and on real
// sockets, between telephones (rig_phone.h) and scripted SIP peers (rig_peer.h).
//
// It needs scripts/sandbox, and knows nothing of GoogleTest, so that fuzz targets can use it too;
// scenario.h puts a fixture on top. Whatever is sent to the daemon is dealt with in full before the
// sending call returns, and time moves only in `advance`.
//
// There is one rig at a time. A later one starts a new daemon, but options are globals: those that
// an earlier one set stay set.
//
// With FXSIPD_TRACE=1 in the environment the flow and the daemon's log are shown as they happen.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "support/fake_clock.h"
#include "support/rig_peer.h"
#include "support/rig_phone.h"

namespace fxsipd {

struct app;
struct app_config;

// The daemon and its gateways are at one loopback address, and the peers at others.
inline constexpr std::string_view DAEMON_ADDRESS = "127.0.0.1:5060";
inline constexpr std::string_view SERVER_ADDRESS = "127.0.0.2:5060";

// The account of `rig::start`.
inline constexpr std::string_view OWN_NUMBER = "1001";
inline constexpr std::string_view OWN_LOGIN = "alice";
inline constexpr std::string_view OWN_PASSWORD = "secret";

// An expectation that was not met. After a `fatal` one the flow cannot go on.
struct rig_failure {
  place where;
  std::string message;
  bool fatal = false;
};

class rig {
  std::list<rig_phone> phones_;  // Before `phone` and `server`, which refer into them.
  std::list<rig_peer> peers_;

 public:
  rig();
  rig(const rig&) = delete;
  rig& operator=(const rig&) = delete;
  ~rig();

  fake_clock clock;
  rig_phone& phone;  // The first line, at the default socket paths.
  rig_peer& server;  // Registrar and proxy, at SERVER_ADDRESS.

  // Setting up. Phones and settings come before the start; a peer may be added at any time.

  // The next line. With the command line's configuration the last one added rings first.
  rig_phone& add_phone();
  rig_peer& add_peer(std::string_view address);  // "127.0.0.3", or with ":port".
  void set_store(const texts& entries);          // Each "KEY=value"; adds to the store.
  void set_environment(const texts& entries);

  // The daemon's /etc/hosts and /etc/resolv.conf. Mind that a blocking lookup takes real time.
  std::string hosts = "127.0.0.1 localhost\n127.0.0.2 sip.example.com\n";
  std::string resolv_conf = "nameserver 127.0.0.53\n";

  // Starts the daemon with exactly these arguments; false when its start-up fails.
  bool try_start(const texts& arguments);

  // Starts it as OWN_NUMBER at `server`, with these further options. Its REGISTER is then waiting.
  void start(const texts& options = {}, place where = {});

  // Running

  // Runs the daemon until it has nothing left to do at this instant. It takes a microsecond a pass.
  void settle();

  // Goes from deadline to deadline. A timer that was just set for `duration` has fired afterwards.
  void advance(milliseconds duration);

  // The same, but stops as soon as `done` holds; false when it never did.
  bool advance_until(const std::function<bool()>& done, milliseconds limit);

  // Ready-made steps, for any dialect. Each takes the texts that it causes.

  // Has `server` grant this and every later REGISTER, and waits for the gateway connections.
  void finish_registration(place where = {});
  void start_registered(const texts& options = {}, place where = {});

  // `from` lifts the handset and dials; the result holds the INVITE, which has had no response.
  sip_leg dial(rig_phone& from, std::string_view number = "555", place where = {});

  // The same, then 180, 200 and the ACK.
  sip_leg call_out(rig_phone& from, std::string_view number = "555", place where = {});

  // With the handset up and a call held, `from` dials `number` and ends it with '#'; the far end
  // answers at once.
  sip_leg dial_again(rig_phone& from, std::string_view number, place where = {});

  // `server` calls OWN_NUMBER as `caller` and gets 100 and 180: a line rings, or the call waits.
  sip_leg ring(std::string_view caller = "555", place where = {});

  // The same, then `to` answers, and the 200 is acknowledged.
  sip_leg call_in(rig_phone& to, std::string_view caller = "555", place where = {});

  // An established call ends: by the handset, or by the far end's BYE and then the handset.
  void hang_up(rig_phone& at, sip_leg& call, place where = {});
  void far_hang_up(rig_phone& at, sip_leg& call, place where = {});

  // Looking

  app& daemon() { return *app_; }  // Needs "app/app.h".
  bool started() const { return started_; }
  std::list<rig_phone>& phones() { return phones_; }
  std::list<rig_peer>& peers() { return peers_; }

  // What the daemon has logged, up to about the last megabyte; clear it at will.
  std::string log;
  bool logged(std::string_view piece) const;

  // The latest things that were sent and received, with their times.
  std::string flow() const;

  // Every call, transfer, transaction, kept message and gateway session there is, one text each.
  // A REGISTER or SUBSCRIBE that is under way does not count.
  texts leftovers();

  // Runs the clock on for an hour, past every timer that can still be armed, with peers that
  // answer only by their `auto_answer`. Gives one text for each timer of a call that a line has
  // armed at the start, for each SIP message that the daemon sends in the hour other than a
  // refresh or a keep-alive, and for each text to a telephone other than what the outcome of a
  // refresh shows there. Whatever came before the hour does not count.
  texts quiet_hour();

  // For a far end that has stopped answering: lets the daemon give up its calls and requests,
  // discarding what it sends meanwhile, and then gives what `quiet_hour` finds and the `leftovers`.
  texts run_out();

  // Is told of every failure, and does not return from a fatal one. This one prints and aborts.
  std::function<void(const rig_failure&)> on_failure;

  void fail(place where, std::string message);
  [[noreturn]] void fail_fatally(place where, std::string message);
  void note(std::string_view who, std::string_view what);  // Adds to the flow.

 private:
  bool pass();
  void await_loopback();

  std::deque<std::string> flow_;
  std::string store_;
  texts variables_;  // Of the environment, to be unset.
  texts mounts_;
  unique_fd probe_;
  std::unique_ptr<app_config> config_;
  std::unique_ptr<app> app_;  // Last, so that it goes while its neighbours are still there.
  bool started_ = false;
};

}  // namespace fxsipd
