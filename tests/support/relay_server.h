// A relay server for tests, on a thread of its own. It follows a script, keeps what it receives,
// and forwards UDP between its client and the peers. It serves one client at a time, and shares no
// code with the client but MD5. Link fxsipd_test_peers.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace fxsipd {

enum class relay_step { none, greeting, login, request, channel_id };

struct relay_script {
  // Not 127.0.0.1, which is the client's: see `claim_public_address`.
  sockaddr_in address = loopback::endpoint("127.0.0.2");
  uint8_t method = 0x00;  // 0x02 and 0xDB only if the client offers them; else it selects 0xFF.
  std::string user = "bob";
  std::string password = "secret";
  uint8_t reply_code = 0;
  std::string channel_id = "\xC1\xC2\xC3\xC4";
  bool announce_any_address = false;  // The reply names 0.0.0.0 as the UDP endpoint.
  bool ack_control_keepalives = true;
  bool ack_udp_keepalives = true;
  relay_step stall_at = relay_step::none;  // The answer that is never sent.
  relay_step close_at = relay_step::none;  // The answer in whose place the connection is closed.
};

// Byte for byte. All but the count are of the latest connection.
struct relay_seen {
  int connections = 0;
  std::string greeting;
  std::string login;
  std::string request;
  std::string control;  // What followed the set-up on the connection.
  std::vector<std::string> datagrams;
};

class relay_server {
 public:
  explicit relay_server(relay_script script = {});
  relay_server(const relay_server&) = delete;
  relay_server& operator=(const relay_server&) = delete;
  ~relay_server();

  sockaddr_in address() const { return loopback::address_of(listener_); }

  relay_seen seen() const;
  bool wait_until(const std::function<bool(const relay_seen&)>& condition) const;

  // Bytes for the client, as they are. A datagram waits for the client's first one.
  void send_control(std::string_view bytes);
  void send_datagram(std::string_view bytes);
  void close_control();

  // The client tells its peers that it is at the server's address and its own port. On one host its
  // own socket is in the way there, so the server forwards from another port, which is enough for
  // peers that answer to the source. This makes the client's socket, in the process `client`, share
  // the port, and takes the address over. Call it once the client is associated.
  bool claim_public_address(pid_t client);

 private:
  void serve();
  void accept_client();
  void read_control();
  void read_datagram();
  void forward_to_client(const unique_fd& outside);

  bool advance_set_up();
  bool answer(relay_step step, std::string_view bytes, relay_step next);
  bool login_is_right();
  void write_control(std::string_view bytes);
  std::string scrambled(std::string_view payload) const;

  const relay_script script_;
  const unique_fd listener_;
  const unique_fd endpoint_;  // Towards the client.
  const unique_fd outside_;   // Towards the peers, unless there is `public_`.
  const unique_fd wake_;

  mutable std::mutex mutex_;  // Guards all that follows.
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  unique_fd control_;
  unique_fd public_;
  relay_seen seen_;
  std::string input_;
  std::optional<relay_step> expected_;  // `none` after the set-up; nothing when it has failed.
  char mask_ = 0;
  std::optional<sockaddr_in> client_;
  std::thread thread_;
};

}  // namespace fxsipd
