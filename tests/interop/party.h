// What the programs of an interoperability test have in common. All of them run in real time, so an
// expectation waits for its event, and ends the test when that does not come.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "support/place.h"

namespace fxsipd {

using texts = std::vector<std::string>;

// Only a failing test waits this long.
inline constexpr milliseconds DEADLINE = 40s;

// Somebody with a telephone number. The number decides the rest, so that no two get in each other's
// way, and a gateway's channel shows whom it sends to.
struct party {
  static constexpr int RTP_PORTS = 100;

  explicit party(int its_number)
      : number(std::to_string(its_number)),
        password("hush-" + number),  // As kamailio.cfg has it.
        sip_port(std::to_string(5000 + its_number * 10)),
        first_rtp_port(static_cast<uint16_t>(10000 + its_number * RTP_PORTS)) {}

  const std::string number;
  const std::string password;
  const std::string sip_port;
  const uint16_t first_rtp_port;
};

[[noreturn]] inline void give_up(place where, const std::string& reason) {
  throw std::runtime_error(std::string(where.file) + ":" + std::to_string(where.line) + ": " +
                           reason);
}

// False when the deadline passes first.
template <class Condition>
bool eventually(Condition holds) {
  const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace fxsipd
