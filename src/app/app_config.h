// What the command line says beyond the switches of core/options.h. `main` owns the one record for
// the life of the process. Texts are kept as they were given, and interpreted by whoever uses them.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace fxsipd {

struct app_config {
  static constexpr size_t MAX_NUMBERS = 4;

  std::optional<std::string> s_server;  // The registrar.
  std::optional<std::string> s_domain;
  std::optional<std::string> s_proxy;
  std::optional<std::string> s_stun;

  // The numbers of the one account, each with its display name, login and password.
  std::array<std::optional<std::string>, MAX_NUMBERS> s_number;
  std::array<std::string, MAX_NUMBERS> s_display;
  std::array<std::string, MAX_NUMBERS> s_user;
  std::array<std::string, MAX_NUMBERS> s_password;

  // Templates of the socket addresses of a line; "%d" stands for its index.
  std::optional<std::string> s_ui;
  std::optional<std::string> s_mg;

  std::optional<std::string> s_portfwd;  // The public address of a forwarded port.
  std::optional<std::string> s_lport;    // The local SIP port.
  std::optional<std::string> s_forward_number;
  std::optional<std::string> s_forward_type;
  std::optional<std::string> s_expires;      // Of a registration.
  std::optional<std::string> s_sub_expires;  // Of a subscription.
  std::optional<std::string> s_outbound_proxy;
  std::optional<std::string> s_mwi;    // A number other than 0 subscribes to message waiting.
  std::optional<std::string> s_agent;  // The User-Agent text.

  std::optional<std::string> s_relay_servers;
  int i_relay_port = 0;  // For a server that is listed without one.
  std::optional<std::string> s_relay_user;
  std::optional<std::string> s_relay_password;
  int i_relay_encrypt = 0;
  int i_relay_udp_ext1 = 0;  // Datagrams carry the relay's channel id.
};

}  // namespace fxsipd
