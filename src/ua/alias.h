// One SIP account of a group: its servers, its numbers and the state of its registration and its
// subscription. Owned by its group for the life of the process.
#pragma once

#include <string>

#include "core/klist.h"
#include "sip/sdp/sip_rfc3264.h"
#include "ua/contact.h"

namespace fxsipd {

enum forward_type { FWD_NONE, FWD_ALWAYS, FWD_BUSY, FWD_NO_ANSWER, FWD_BUSY_NO_ANSWER };
enum alias_state { ALIAS_IDLE = 0, ALIAS_REGISTERED = 1, ALIAS_UNREGISTERING = 3 };

struct group;

struct alias : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "alias";
  explicit alias(fxsipd::group& owner);

  fxsipd::group& group;
  klist<contact> contacts;         // One to four, in the order of the configuration.
  contact* cur_contact = nullptr;  // The one used last; never null once configured.
  int i_id = 0;                    // Its index in the configuration, which the UI texts carry.

  // Hosts may carry ":port".
  std::string s_server;          // The registrar.
  std::string s_proxy;           // Where a dialled number is called.
  std::string s_domain;          // The host of the own address.
  std::string s_outbound_proxy;  // The first hop of everything; empty for none.

  std::string s_forward_number;
  int i_forward_type = FWD_NONE;
  bool i_call_wait = false;
  sip_rfc3264 rfc3264;  // Its own codecs, with the "alias-codec" option.

  // Registration; times in seconds.
  alias_state i_state = ALIAS_IDLE;
  bool i_rsip_sent = false;
  int i_expires = 0;      // As configured, later as granted.
  int i_req_expires = 0;  // What the next REGISTER asks for.
  int i_min_expires = 0;  // Learnt from a 423.

  // The subscription to message waiting.
  int i_sub_expires = 0;
  int i_sub_failures = 0;
  std::string s_sub_to_tag;
  std::string s_sub_from_tag;
  sip_transaction_ref sub_trans;
};

inline alias& alias_of(contact& number) {
  return number.alias;
}
inline group& group_of(alias& account) {
  return account.group;
}
inline group& group_of(contact& number) {
  return group_of(alias_of(number));
}
inline contact& alias_first_contact(alias& account) {
  return *account.contacts.begin();
}

// Each gives null when the account has no such number.
contact* alias_search_by_dial_digits(alias& account, std::string_view digits);
contact* alias_get_contact_by_id(alias& account, int id);
// By From. Nothing calls it: a response finds its number through its transaction.
contact* get_contact_from_msg(const sip_message& message, alias& account);
contact* get_contact_from_received_msg(const sip_message& message, alias& account);  // By To.

// The first number stands in for digits that no number has.
contact& get_contact_by_dial_digits(alias& account, std::string_view digits);
const std::string& get_dial_digits(alias& account);

std::string_view get_username_from_msg(const sip_message& message);

// Whether the account holds this number and forwards its calls under some condition.
bool alias_forward_cmp(alias& account, std::string_view digits);
bool alias_forwards_on_no_answer(const alias& account);

// Fills the account's codec set from its configured preference.
void alias_media_init(alias& account);

}  // namespace fxsipd
