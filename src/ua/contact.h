// One number of an account: an identity with its own credentials, Call-ID and CSeq counters, which
// registers by itself. Owned by its account for the life of the process.
#pragma once

#include <optional>
#include <string>

#include "core/ktimer.h"
#include "core/object.h"
#include "transaction/sip_transaction.h"

namespace fxsipd {

struct alias;

struct contact : obj_header, ktimer_arg {
  static constexpr std::string_view obj_name = "contact";
  explicit contact(fxsipd::alias& owner);

  fxsipd::alias& alias;
  int i_id = 0;  // Its position in the configuration, 0 to 3.
  std::string s_dial_digits;
  std::string s_login;
  std::string s_password;
  std::string s_display_name;

  std::string s_call_id;  // Shared by all its requests outside a dialog; made by the first.
  int i_cseq = 1;         // The last CSeq number outside a dialog.
  int i_call_cseq = 1;    // The last one in any of its calls, so they rise in every dialog.
  int i_call = 0;         // How many calls use it.

  int i_auth_count = 0;        // REGISTER challenges met in a row.
  bool i_registering = false;  // It has sent a REGISTER.
  std::optional<sip_www_authenticate> sip_www_authen;
  std::optional<sip_www_authenticate> sip_proxy_authen;
  sip_transaction_ref reg_trans;
};

}  // namespace fxsipd
