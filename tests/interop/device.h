// A gateway with one line: the built daemon as a process, between the stand-ins for its telephone
// and its media gateway.
#pragma once

#include <optional>

#include "interop/party.h"
#include "sim/linesim.h"
#include "sim/mgsim.h"
#include "support/child_process.h"

namespace fxsipd {

// Every password and key that a test gives to a daemon has one of these in it.
inline const std::string SECRET = "hush-";
inline const std::string SECRET_HEX = "5ec2e75ec2e7";

class device : public party {
 public:
  // The first device has the sockets that a real one has. Their paths are fixed, so any other talks
  // to its telephone by UDP.
  device(int its_number, bool is_first);

  // `options` follow those for its number and its port. `store` is the configuration store's text.
  void start(const texts& options, const std::string& store = "");
  pid_t pid() const { return daemon_->pid(); }

  // Waits until the daemon has greeted the media gateway, before which no call is possible.
  void expect_gateway(place where = {});

  device& send(const std::string& command, place where = {});

  // Waits for texts that begin like these, in this order. Others are passed over.
  void expect(const texts& in_order, place where = {});
  const texts& shown();  // All that the telephone has been told.

  // Waits until the gateway sends audio to this party alone, or to nobody.
  void expect_audio_to(const party& other, place where = {});
  void expect_silence(place where = {});

  // Reports as failures what must never be so when a test has ended.
  void check_health();

  std::string output() const { return daemon_ ? daemon_->output() : ""; }

 private:
  std::vector<int> audio_ports();

  const bool is_first_;
  const std::string ui_address_;
  linesim telephone_;
  mgsim gateway_;
  std::optional<child_process> daemon_;
  texts shown_;
  size_t next_text_ = 0;
};

}  // namespace fxsipd
