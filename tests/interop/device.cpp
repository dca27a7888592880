/*
 * Runs one daemon as a child process and plays the telephone and the media gateway that it talks
 * to. start() writes the daemon's configuration store and launches it; after that send() and
 * expect() work through the telephone, and the audio checks read the gateway's channels. Texts
 * from the telephone pile up in one list with a cursor that only moves forward, so the order of
 * expectations matters. check_health() comes last, because it kills the daemon before reading its
 * log.
 */
#include "interop/device.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/md5.h"
#include "core/text.h"

namespace fxsipd {

device::device(int its_number, bool is_first)
    : party(its_number),
      is_first_(is_first),
      ui_address_(is_first ? "/tmp/.vorta0" : "127.0.0.1:" + std::to_string(4000 + its_number)),
      telephone_(ui_address_),
      gateway_(is_first ? "/tmp/mg0" : "/tmp/gateway" + number,
               {.first_rtp_port = first_rtp_port}) {}

void device::start(const texts& options, const std::string& store) {
  const std::string store_path = "/tmp/store" + number;
  // The temporary stream closes at the end of this statement, so the store is complete before the
  // daemon can read it.
  std::ofstream(store_path) << store;

  texts command = {FXSIPD, "-u", number, "-l", number, "-p", password, "--lport", sip_port};
  if (*FXSIPD_EMULATOR != '\0') command.insert(command.begin(), FXSIPD_EMULATOR);
  if (!is_first_) {
    command.insert(command.end(), {"--no-ui", "--ui", ui_address_, "--mg", gateway_.address()});
  }
  // These come last so that a test can repeat an option, such as a wrong -p after the right one,
  // and have its own value count.
  command.insert(command.end(), options.begin(), options.end());
  daemon_.emplace(command, texts{"SYSCFG_FILE=" + store_path});
}

void device::expect_gateway(place where) {
  if (!eventually([&] { return gateway_.state().control_connections > 0; })) {
    give_up(where, number + " did not greet its gateway");
  }
}

device& device::send(const std::string& command, place where) {
  shown();  // The greeting tells the telephone where the daemon is.
  if (!telephone_.send(command)) give_up(where, number + " cannot reach its daemon");
  return *this;
}

const texts& device::shown() {
  while (auto text = telephone_.receive()) shown_.push_back(std::move(*text));
  return shown_;
}

void device::expect(const texts& in_order, place where) {
  for (const std::string& start : in_order) {
    const bool found = eventually([&] {
      while (next_text_ < shown().size()) {
        // The cursor passes each text it looks at, matching or not. After "RSIP" and "SVRD0" have
        // gone by, another expect({"RSIP"}) therefore waits for a new one.
        if (shown_[next_text_++].starts_with(start)) return true;
      }
      return false;
    });
    if (!found) give_up(where, number + " did not show \"" + start + "\"");
  }
}

std::vector<int> device::audio_ports() {
  std::vector<int> ports;
  for (const mgsim_session& session : gateway_.sessions()) {
    for (const mgsim_channel& channel : session.channels) {
      if (channel.mode == MG_CHANNEL_OFF) continue;
      const auto& remote = channel.info.remote_rtp;
      const bool reaches = remote && remote->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
      ports.push_back(reaches ? ntohs(remote->sin_port) : 0);
    }
  }
  return ports;
}

void device::expect_audio_to(const party& other, place where) {
  std::vector<int> ports;
  const bool reached = eventually([&] {
    ports = audio_ports();
    return ports.size() == 1 && ports[0] >= other.first_rtp_port &&
           ports[0] < other.first_rtp_port + RTP_PORTS;
  });
  if (!reached) give_up(where, number + " sends audio to " + testing::PrintToString(ports));
}

void device::expect_silence(place where) {
  if (!eventually([&] { return audio_ports().empty(); })) give_up(where, number + " sends audio");
}

void device::check_health() {
  SCOPED_TRACE("the daemon of " + number);
  ASSERT_TRUE(daemon_) << "it was never started";
  // A failed test may have stopped in the middle of a call, where an open session is no news.
  if (!testing::Test::HasFailure()) {
    EXPECT_TRUE(eventually([&] { return gateway_.sessions().empty(); })) << "a session is left";
  }
  daemon_->kill(SIGKILL);
  // A daemon that was still running gives 128 + 9 = 137, and one that had crashed or quit earlier
  // gives its own status.
  EXPECT_EQ(daemon_->wait_for_exit(DEADLINE), 128 + SIGKILL) << "it had ended by itself";

  const std::string log = output();
  // Without this an empty log would pass all the searches below.
  EXPECT_TRUE(contains(log, "Sending Message")) << "its log was not collected";
  const std::string ha1 = md5_hex({number, ":interop:", password});  // As good as the password.
  for (const std::string& piece : texts{SECRET, SECRET_HEX, ha1, "Sanitizer", "runtime error"}) {
    EXPECT_FALSE(contains(log, piece)) << "its log has \"" << piece << "\" in it";
  }
}

}  // namespace fxsipd
