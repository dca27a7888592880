// A stand-in for the media gateway of one line. It answers every request and keeps what it was
// told, but carries no audio.
//
// Requests block their sender, so it serves on a thread of its own. Every member function may be
// called from any thread, and first takes in whatever has already been sent: a session that the
// client has just closed reads as closed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/mgcli.h"
#include "media/mgproto.h"

namespace fxsipd {

// Of requests, and of each channel's events, only this many of the latest are kept.
inline constexpr size_t MGSIM_HISTORY = 256;

struct mgsim_options {
  std::vector<std::string> codecs = {"ulaw", "alaw", "g729", "g7231", "gsm"};
  std::string rtp_host = "127.0.0.1";

  // A channel gets the lowest even port from here that no open channel has, and the next for RTCP.
  uint16_t first_rtp_port = 10000;

  // Is told of each request, and of each session's end, in one line. It must not call the stand-in.
  std::function<void(const std::string&)> report;
};

struct mgsim_channel {
  // A request changes only the remote addresses and the format that it carries. The local addresses
  // are the stand-in's own, and the "rfc2833" format goes to `dtmf_pt` instead.
  channel_info info;
  std::optional<uint8_t> dtmf_pt;
  mg_channel_mode mode = MG_CHANNEL_OFF;
  std::vector<mgcli_event> events;
};

// A connection that has made a request other than the greeting.
struct mgsim_session {
  uint64_t number = 0;  // From 1, never used twice.
  std::vector<mgsim_channel> channels;
  std::map<std::string, std::string> attrs;
};

struct mgsim_state {
  std::vector<mgsim_session> sessions;  // The open ones, oldest first.
  size_t control_connections = 0;       // Those that greeted.
  size_t silent_connections = 0;        // The event connection, and sessions not yet used.
  uint64_t sessions_opened = 0;         // Ever.
  uint64_t requests = 0;                // Ever.
};

enum class mgsim_fault {
  none,
  refuse,        // An error reply with a text.
  unterminated,  // An error reply whose text lacks its terminator.
  rubbish,       // A reply of no known type, with bytes that mean nothing.
  empty,         // A packet of length 0.
  cut_short,     // The connection is closed in the middle of the reply.
  hang_up,       // The connection is closed with no reply.
};

class mgsim {
 public:
  // `address` is written as for `create_mgcli`; TCP port 0 takes a free one. Listens at once.
  explicit mgsim(std::string_view address, mgsim_options options = {});
  ~mgsim();

  bool listening() const;
  std::string address() const;  // What a client connects to.

  // Goes away as a process that dies does: every connection is closed and new ones are refused.
  void stop();

  // Comes back at the same address; false when it cannot listen there.
  bool start();

  // The list for later greetings.
  void set_codecs(std::vector<std::string> codecs);

  // Answers the next `times` requests of that type (of any type, when none is given) with the fault
  // and does not carry them out. A later call replaces it.
  static constexpr int always = -1;
  void fail(mgsim_fault fault, std::optional<mg_msg_type> request = std::nullopt, int times = 1);
  void behave() { fail(mgsim_fault::none); }

  // Sends these bytes unasked on every connection that has made no request.
  void announce(std::string_view bytes);

  mgsim_state state();
  std::vector<mgsim_session> sessions() { return state().sessions; }

  // The lines for `mgsim_options::report` since the last call, oldest first.
  std::vector<std::string> take_history();

 private:
  struct server;
  std::unique_ptr<server> server_;
};

}  // namespace fxsipd
