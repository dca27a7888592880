// The root of the SIP user agent. It owns the transaction stack, the SIP socket and the groups,
// and lives as long as the process. It is handed the app's timer list, socket registry and
// resolver when it is made.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cipher/fast_crypt.h"
#include "core/ksock.h"
#include "core/ktimer.h"
#include "core/object.h"
#include "core/unique_fd.h"
#include "net/relay.h"
#include "net/resolv.h"
#include "transaction/sip_stack.h"
#include "ua/forks.h"
#include "ua/group.h"
#include "ua/kept_msg.h"
#include "ua/spam_filter.h"

namespace fxsipd {

// Values of `gi_p2p`.
inline constexpr int P2P_ON = 1;      // Calls for unknown numbers are taken too.
inline constexpr int P2P_ACTIVE = 2;  // And there is no server: nothing registers.

struct phone : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "phone";
  phone(obj_header& owner, fxsipd::ktimer& timers, ksock_registry& sockets,
        fxsipd::resolver& names);

  // The app's, which outlive the phone.
  fxsipd::ktimer& ktimer;
  ksock_registry& ksocks;
  fxsipd::resolver& resolver;

  fxsipd::sip_stack sip_stack;
  std::vector<sip_transaction_ref> trans_to_free;
  klist<group> groups;  // Every "first" search follows this order.
  int i_line_count = 0;

  // Calls that are over. Each stays until the next pass of the loop, so that no handler is left
  // with a dead reference, and beyond that for as long as a request of its own is unanswered.
  std::vector<call_ptr> ended_calls;
  // Those of the latest calls to end, written over in turn from `next_ended_dialog` once full.
  std::vector<ended_dialog> ended_dialogs;
  size_t next_ended_dialog = 0;

  sockaddr_in peer_addr{};  // The server or the outbound proxy.
  sockaddr_in local_addr{};
  int sip_fd = -1;  // That of `udp_socket`, or the relay's.
  unique_fd udp_socket;
  std::unique_ptr<fxsipd::relay> relay;
  std::vector<char> gs_buffer;  // Receives every datagram; valid until the next one.

  // Hosts may carry ":port". A text that is not configured is empty.
  std::string s_server;
  std::string s_domain;
  std::string s_proxy;
  std::string s_public_addr;  // Where peers reach us: written into Via and Contact.
  std::string s_stun_server;
  std::string s_outbound_proxy;
  std::string s_user_agent;
  int i_local_port = SIP_DEFAULT_PORT;
  bool i_portfwd = false;  // `s_public_addr` was configured.
  int i_max_forwards = 30;
  bool i_mwi = false;  // Subscribe to message waiting.
  fast_crypt_key fast_key{};
  spam_regex gt_regex;

  steady_time last_traffic;
  klist<resend_msg> resend_msgs;  // Both newest first.
  klist<rerecv_msg> rerecv_msgs;
  klist<answered_invite> answered_invites;  // Newest first.

  bool g_stun_ok = false;        // The first STUN answer has come.
  int g_register_403_count = 0;  // Over all accounts.
  std::string gs_dial_digits;    // The caller's number for the next INVITE, from a line process.
};

bool phone_has_server(const phone& p);

// Every record of the user agent and every line reaches the phone by its links.
inline phone& phone_of(group& g) {
  return g.phone;
}
inline phone& phone_of(line& l) {
  return phone_of(group_of(l));
}
inline phone& phone_of(call& c) {
  return phone_of(line_of(c));
}
inline phone& phone_of(ct_session& session) {
  return phone_of(line_of(session));
}
inline phone& phone_of(alias& account) {
  return phone_of(group_of(account));
}
inline phone& phone_of(contact& number) {
  return phone_of(alias_of(number));
}

// The timer list, which a record's timers are armed on.
inline ktimer& timers_of(phone& p) {
  return p.ktimer;
}
template <class Record>
ktimer& timers_of(Record& record) {
  return phone_of(record).ktimer;
}

// Resolves the server and learns the own address on the way to it. 0; -1 when it is worth trying
// again; -2 when nothing names a server.
int phone_set_addr(phone& p);

// Opens the SIP socket and every line's UI socket. -1 when there is no SIP socket.
int phone_create_socket(phone& p);

// Arms the periodic timers, and starts the groups unless they have to wait for STUN.
void phone_set_timer(phone& p);

// Connects every line to its media gateway, registers and subscribes.
void phone_start_groups(phone& p);

// Both once per pass of the loop, where no handler is running.
void phone_trans_remove(phone& p);
void phone_call_remove(phone& p);

}  // namespace fxsipd
