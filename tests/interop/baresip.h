// baresip as a far telephone behind Kamailio, worked through its control socket.
#pragma once

#include <optional>

#include "interop/party.h"
#include "support/child_process.h"

namespace fxsipd {

// How a party's address begins in an event.
inline std::string uri_of(const party& p) {
  return "sip:" + p.number + "@";
}

class baresip : public party {
 public:
  // Returns once it is registered.
  explicit baresip(int its_number);

  // Gives its response, which is JSON.
  std::string command(const std::string& name, const std::string& parameters = "",
                      place where = {});
  void dial(const party& callee, place where = {}) { command("dial", callee.number, where); }

  // The next event of this type, which has to contain each of the pieces. Others are passed over.
  void expect(const std::string& type, const texts& pieces = {}, place where = {});

  // Waits for the answer to its next SDP offer. Until then it would not send another.
  void expect_answer(place where = {});

  // These wait until its account of the current call's audio says so.
  void expect_audio(const std::string& piece, place where = {});
  void expect_audio_to(const party& other, place where = {});

  std::string output() const;

 private:
  void receive();
  std::optional<std::string> await(const std::string& piece, size_t& next);

  std::optional<child_process> process_;
  unique_fd control_;
  std::string input_;
  texts messages_;  // Events and responses, as they came.
  size_t next_event_ = 0;
  size_t next_response_ = 0;
};

}  // namespace fxsipd
