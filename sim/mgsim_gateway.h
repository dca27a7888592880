// What the stand-in gateway does with a request, apart from sockets and threads. `mgsim` owns one
// and calls it under its lock.
#pragma once

#include <deque>
#include <set>
#include <span>

#include "media/wire.h"
#include "sim/mgsim.h"

namespace fxsipd {

// What one connection has turned out to be.
struct mgsim_peer {
  bool greeted = false;
  std::optional<mgsim_session> session;
};

struct mgsim_reply {
  std::vector<uint8_t> bytes;  // With the length in front.
  bool hang_up = false;        // After sending them.
};

class mgsim_gateway {
 public:
  explicit mgsim_gateway(mgsim_options initial) : options(std::move(initial)) {}

  mgsim_reply answer(mgsim_peer& peer, std::span<const uint8_t> payload);
  void disconnect(mgsim_peer& peer);

  mgsim_options options;
  struct {
    mgsim_fault kind = mgsim_fault::none;
    std::optional<mg_msg_type> request;
    int times = 0;
  } fault;
  std::deque<std::string> history;
  uint64_t sessions_opened = 0;
  uint64_t requests = 0;

 private:
  struct request;
  static request parse(std::span<const uint8_t> payload);
  static std::string describe(const request& asked);

  mgsim_fault take_fault(uint8_t type);
  void report(std::string line);

  // Each gives the reason for refusing, or an empty text.
  std::string_view carry_out(mgsim_peer& peer, const request& asked, wire_writer& reply);
  std::string_view greet(wire_writer& reply) const;
  std::string_view open_channel(mgsim_session& session, const request& asked, wire_writer& reply);
  void release_port(const mgsim_channel& channel);

  std::set<uint16_t> rtp_ports_;
};

}  // namespace fxsipd
