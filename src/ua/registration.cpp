#include "ua/registration.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/log.h"
#include "core/options.h"
#include "line/ccp.h"
#include "line/display.h"
#include "ua/account_requests.h"
#include "ua/digest.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr milliseconds REFUSED_RETRY = 5s;
constexpr milliseconds NO_LOGIN_RETRY = 120s;
constexpr milliseconds QUICK_CHALLENGE_RETRY = 4s;
constexpr int QUICK_CHALLENGES = 5;
constexpr int FORBIDDEN_PER_REPORT = 3;
constexpr milliseconds OPTIONS_INTERVAL = 90s;
constexpr milliseconds OPTIONS_POLL = 5s;

// With "exp-mode" a long registration is refreshed at 30 % of its time instead of at half.
constexpr int EARLY_REFRESH_FROM = 300;
constexpr int EARLY_REFRESH_SHARE = 300;

milliseconds retry_interval() {
  return seconds(gi_register_retry_interval);
}
bool uses_backup() {
  return (gi_backup_svr != 0 || gi_pmode == 2) && gi_mul_svr == 0;
}
bool reports_login_errors() {
  return gi_pmode == 2 || gi_login_logout != 0;
}

// The line process counts accounts and numbers alike from 2.
int ui_id(const contact& number) {
  return number.i_id + 2;
}
int ui_id(const alias& account, const contact& number) {
  return gi_mul_num != 0 ? ui_id(number) : account.i_id;
}

void tell_lines(alias& account, std::string_view word, int id) {
  group_ui_cmd(group_of(account), concat({word, std::to_string(id)}));
}

// What a REGISTER is for: the number that sent it.
struct register_request final : sip_purpose {
  explicit register_request(contact& sender) : number(sender) {}

  void response_received(sip_cb_kind kind, sip_transaction& transaction,
                         const sip_message& response) override;
  void ended(sip_transaction& transaction) override;

  contact& number;
};

// The number, while the REGISTER is still the one it waits for.
contact* register_request_find(const register_request& sent, const sip_transaction& transaction) {
  contact& number = sent.number;
  LOG_FMT("id=%d reg_trans=%p trans=%p", number.i_id,
          static_cast<const void*>(number.reg_trans.lock().get()),
          static_cast<const void*>(&transaction));
  if (sip_transaction_is(number.reg_trans, transaction)) return &number;
  LOG_MSG("alias not found!");
  return nullptr;
}

// Sending.

// With "pmode" 1 the first REGISTER, which has no credentials yet, clears every old binding.
void add_first_contact(sip_message& request, const alias& account, contact& number) {
  const bool authorised = !request.authorizations.empty() || !request.proxy_authorizations.empty();
  if (authorised) {
    set_contact_by_user(request, phone_of(number), number.s_dial_digits);
  } else {
    sip_message_set_contact(request, "*");
  }
  sip_message_set_header(request, "Expires", std::to_string(authorised ? account.i_expires : 0));
}

void alias_register_send(alias& account, contact& number) {
  auto request = build_register_msg(number);
  if (!request) {
    LOG_MSG("build registration message error!");
    return;
  }
  if (number.sip_www_authen) {
    add_www_auth(*request, account, nullptr, number, &*number.sip_www_authen);
  } else if (number.sip_proxy_authen) {
    add_proxy_auth(*request, account, nullptr, number, &*number.sip_proxy_authen);
  }
  if (gi_reg_send_star == 1) add_first_contact(*request, account, number);
  if (gi_reg_mode == 0) {
    number.sip_www_authen.reset();
    number.sip_proxy_authen.reset();
  }
  number.reg_trans = phone_send_request(phone_of(account), std::move(*request),
                                        std::make_unique<register_request>(number));
  LOG_FMT("alias addr:%p reg_trans addr:%p, digits:%s server:%s",
          static_cast<const void*>(&account),
          static_cast<const void*>(number.reg_trans.lock().get()), number.s_dial_digits.c_str(),
          account.s_server.c_str());
}

ktimer_result contact_register_timer(contact& number) {
  number.i_registering = true;
  alias_register_send(alias_of(number), number);
  return KTIMER_DONE;
}

ktimer_result alias_register_timer(alias& account) {
  for (contact& number : account.contacts) {
    if (gi_mul_num != 0 && !number.i_registering) tell_lines(account, "RSIP", ui_id(number));
    ktimer_reset(timers_of(account), contact_register_timer, number);
    contact_register_timer(number);
  }
  return KTIMER_DONE;
}

void register_in(alias& account, milliseconds delay) {
  ktimer_restart(timers_of(account), delay, alias_register_timer, account);
}

void register_in(contact& number, milliseconds delay) {
  ktimer_restart(timers_of(number), delay, contact_register_timer, number);
}

void clear_reg_trans(contact& number) {
  number.reg_trans.reset();
  number.i_auth_count = 0;
}

// Whatever is under way or planned for the account no longer counts.
void clear_alias_reg_trans(alias& account) {
  ktimer_reset(timers_of(account), alias_register_timer, account);
  for (contact& number : account.contacts) {
    ktimer_reset(timers_of(account), contact_register_timer, number);
    clear_reg_trans(number);
  }
}

void wake_backup(alias* backup) {
  if (backup != nullptr && backup->i_state == ALIAS_IDLE) alias_register_now(*backup);
}

// Success.

void set_tz() {
  static const bool once = (setenv("TZ", "GMT+0", 1), tzset(), true);
  static_cast<void>(once);
}

void set_clock_from_date(const sip_message& response) {
  const std::string date(sip_message_header_value(response, "date"));
  if (date.empty()) return;
  set_tz();
  LOG_FMT("date: %s", date.c_str());
  std::tm fields{};
  if (strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S", &fields) == nullptr) return;
  if (const std::time_t time = timegm(&fields); time >= 0) clock_set_wall(time);
}

// The account is idle only when its last number is done; an answer that found it idle would be
// taken for a registration.
bool finish_unregistering(alias& account) {
  const auto busy = [](const contact& n) { return !n.reg_trans.expired() || n.i_auth_count != 0; };
  if (std::any_of(account.contacts.begin(), account.contacts.end(), busy)) return false;
  clear_alias_reg_trans(account);
  account.i_state = ALIAS_IDLE;
  return true;
}

void schedule_refresh(alias& account, int granted) {
  if (granted > 0 && granted >= account.i_min_expires) {
    LOG_FMT("register_expires=%d real_expires=%d", account.i_expires, granted);
    account.i_expires = account.i_req_expires = granted;
  }
  const int expires = granted == 0 ? 0 : account.i_expires;
  const bool early = gi_exp_mode != 0 && expires >= EARLY_REFRESH_FROM;
  register_in(account,
              early ? refresh_delay(expires, EARLY_REFRESH_SHARE) : refresh_delay(expires));
}

void retire_backups(alias& account) {
  auto& accounts = group_of(account).aliases;
  for (alias* a = klist_next(accounts, account); a != nullptr; a = klist_next(accounts, *a)) {
    if (a->i_state == ALIAS_REGISTERED) {
      alias_unregister(*a);
    } else if (a->i_state == ALIAS_IDLE) {
      clear_alias_reg_trans(*a);
    }
  }
}

void report_outcome(alias& account, std::string_view text) {
  for (line& l : group_of(account).lines) {
    show(l, {.standard = {text}, .ccp = {build_register_state("LOGIN")}});
  }
}

// Refusals.

void answer_challenge(contact& number, const sip_message& response) {
  alias& account = alias_of(number);
  if (reports_login_errors() && number.s_login.empty()) {
    line_change_state(group_first_line(group_of(account)), lne_auth);
    register_in(account, NO_LOGIN_RETRY);
    return;
  }
  number.sip_www_authen.reset();
  number.sip_proxy_authen.reset();
  // Without a challenge that it can answer, the next REGISTER goes without credentials.
  if (const auto* challenge = first_usable_challenge(response.www_authenticates)) {
    number.sip_www_authen = *challenge;
  } else if ((challenge = first_usable_challenge(response.proxy_authenticates)) != nullptr) {
    number.sip_proxy_authen = *challenge;
  }
  // A wrong password must not hammer the registrar.
  const int met = number.i_auth_count;
  number.i_auth_count = std::min(met + 1, QUICK_CHALLENGES);
  const milliseconds delay = met == 0                 ? 0ms
                             : met < QUICK_CHALLENGES ? QUICK_CHALLENGE_RETRY
                                                      : retry_interval();
  LOG_FMT("re-register expire is %lld", static_cast<long long>(delay.count()));
  register_in(number, delay);
}

void count_forbidden(phone& p, contact& number) {
  if (++p.g_register_403_count < FORBIDDEN_PER_REPORT) return;
  p.g_register_403_count = 0;
  line_change_state(group_first_line(group_of(number)),
                    number.i_auth_count != 0 ? lne_reauth : lne_errid);
}

// A 423 that asks for no more than was offered is a refusal like any other: answering it at once
// would never end.
void raise_expiry(alias& account, const sip_message& response) {
  const sip_header* header = sip_message_header_get_byname(response, "min-expires");
  if (header == nullptr) header = sip_message_header_get_byname(response, "expires");
  const int minimum = header != nullptr ? to_int(header->value) : 0;
  if (minimum <= std::max(account.i_req_expires, 0) || account.i_state == ALIAS_UNREGISTERING) {
    return;
  }
  LOG_FMT("min-expires=%d", minimum);
  account.i_expires = account.i_req_expires = account.i_min_expires = minimum;
  register_in(account, 0ms);
}

// Silence.

void report_no_service(group& g) {
  group_change_state(
      g, gi_old_ui == UI_DIALECT_CCP && gi_omode == 2 ? lne_registry_fail : lne_disconnect);
}

void registrar_is_silent(alias& account, const contact& number) {
  group& g = group_of(account);
  register_in(account, retry_interval());
  if (uses_backup()) {
    LOG_MSG("register failed.  login to backup server");
    alias* backup = klist_next(g.aliases, account);
    if (backup == nullptr) report_no_service(g);
    wake_backup(backup);
    return;
  }
  if (gi_mul_svr != 0 || gi_mul_num != 0) {
    tell_lines(account, "RSIP", ui_id(account, number));
    account.i_state = ALIAS_IDLE;
  }
  // A lone account still counts itself here, so one lost refresh does not show on the telephone.
  if (alias_registered_count(g) == 0) report_no_service(g);
}

// Outcomes.

void register_succeeded(const register_request& sent, sip_transaction& transaction,
                        const sip_message& response) {
  if (response.status_code != 200) return;
  if (gi_update_system_time != 0) set_clock_from_date(response);
  contact* number = register_request_find(sent, transaction);
  if (number == nullptr) {
    LOG_MSG("crtical error: alias not found!");
    return;
  }
  alias& account = alias_of(*number);
  phone& p = phone_of(account);
  clear_reg_trans(*number);
  p.trans_to_free.push_back(transaction.weak_from_this());

  if (account.i_state == ALIAS_UNREGISTERING) {
    if (finish_unregistering(account)) report_outcome(account, "logout");
    return;
  }
  account.i_state = ALIAS_REGISTERED;
  schedule_refresh(account,
                   get_expires_in_response(*transaction.orig_request, response, account.i_expires));
  if (uses_backup()) retire_backups(account);
  group_change_state(group_of(account), lne_connect);
  gi_reg_send_star = 0;
  report_outcome(account, "SVRD" + std::to_string(ui_id(account, *number)));
}

void register_refused(const register_request& sent, sip_transaction& transaction,
                      const sip_message& response) {
  contact* number = register_request_find(sent, transaction);
  if (number == nullptr) return;
  alias& account = alias_of(*number);
  phone& p = phone_of(account);
  const int status = response.status_code;
  if (is_challenge(status)) {
    number->reg_trans.reset();
    p.trans_to_free.push_back(transaction.weak_from_this());
    answer_challenge(*number, response);
  } else if (status == 403 && reports_login_errors()) {
    count_forbidden(p, *number);
  } else if (status == 423) {
    raise_expiry(account, response);
  } else if (status == 409 && gi_ignore_reg_409 != 0) {
    register_in(account, refresh_delay(account.i_expires));
  } else if (status == 409) {
    group_ui_cmd(group_of(account), "LOGOUT");
  }
}

void register_ended(const register_request& sent, const sip_transaction& transaction) {
  contact* number = register_request_find(sent, transaction);
  if (number == nullptr) return;
  alias& account = alias_of(*number);
  clear_reg_trans(*number);

  if (account.i_state == ALIAS_UNREGISTERING) {
    LOG_FMT("%s unregister timedout", account.s_server.c_str());
    if (finish_unregistering(account)) group_ui_cmd(group_of(account), "LOGOUT");
    return;
  }
  if (transaction.last_response && transaction.last_response->status_code >= 200) {
    register_in(*number, REFUSED_RETRY);
  } else {
    registrar_is_silent(account, *number);
  }
  LOG_FMT("%s register timedout", account.s_server.c_str());
  account.i_state = ALIAS_IDLE;
}

// What a 5xx or 6xx means is decided when the transaction ends.
void register_request::response_received(sip_cb_kind kind, sip_transaction& transaction,
                                         const sip_message& response) {
  if (kind == CBK_NICT_2XX_RECEIVED) register_succeeded(*this, transaction, response);
  if (kind == CBK_NICT_4XX_RECEIVED) register_refused(*this, transaction, response);
}

void register_request::ended(sip_transaction& transaction) {
  register_ended(*this, transaction);
}

}  // namespace

milliseconds refresh_delay(int expires, int share) {
  return expires > 0 ? milliseconds(int64_t{expires} * share) : retry_interval();
}

void alias_register_now(alias& account) {
  account.i_req_expires = account.i_expires;
  register_in(account, 0ms);
}

void alias_register(alias& account) {
  if (account.i_state == ALIAS_UNREGISTERING) {
    clear_alias_reg_trans(account);
    account.i_state = ALIAS_IDLE;
  }
  if (account.i_expires != 0) {
    if (!std::exchange(account.i_rsip_sent, true) && gi_mul_svr != 0) {
      tell_lines(account, "RSIP", account.i_id);
    }
    alias_register_now(account);
    return;
  }
  // No expiry: the server knows the account without a registration.
  account.i_state = ALIAS_REGISTERED;
  if (gi_mul_svr != 0) {
    tell_lines(account, "SVRD", account.i_id);
  } else if (gi_mul_num != 0) {
    for (const contact& number : account.contacts) tell_lines(account, "SVRD", ui_id(number));
  } else {
    return;
  }
  group_change_state(group_of(account), lne_connect);
}

void alias_unregister(alias& account) {
  clear_alias_reg_trans(account);
  account.i_state = ALIAS_UNREGISTERING;
  account.i_req_expires = 0;
  register_in(account, 0ms);
}

void group_register_again(group& g) {
  alias* account = get_registered_alias(g);
  if (account == nullptr || gi_p2p == P2P_ACTIVE) return;
  account->i_state = ALIAS_IDLE;
  alias_register_now(*account);
  wake_backup(klist_next(g.aliases, *account));
}

ktimer_result alias_options_timer(alias& account) {
  const bool registered = account.i_state == ALIAS_REGISTERED;
  if (registered) {
    for (contact& number : account.contacts) alias_options_send(number);
  } else {
    LOG_FMT("Alias not registered! state=%d", account.i_state);
  }
  ktimer_restart(timers_of(account), registered ? OPTIONS_INTERVAL : OPTIONS_POLL,
                 alias_options_timer, account);
  return KTIMER_DONE;
}

void alias_options_send(contact& number) {
  if (auto request = build_options_msg(number)) {
    phone_send_request(phone_of(number), std::move(*request));
  } else {
    LOG_MSG("build registration message error!");
  }
}

int get_expires_in_response(const sip_message& request, const sip_message& response,
                            int requested) {
  std::string_view value;
  if (!request.contacts.empty()) {
    // A registrar lists every binding of the account, and other devices may well listen on our
    // port too. Ours has the URI of our Contact, and its "expires" comes before the Expires
    // header, which speaks for every binding that has none (RFC 3261 section 10.2.4).
    const sip_uri& ours = request.contacts.front().url;
    const auto& bindings = response.contacts;
    const auto own = std::find_if(bindings.begin(), bindings.end(), [&](const sip_contact& c) {
      return sip_uri_compare(c.url, ours);
    });
    if (own != bindings.end()) value = sip_uri_param_value(own->params, "expires");
  }
  if (value.empty()) value = sip_message_header_value(response, "expires");
  if (value.empty()) return -1;
  LOG_FMT("expires: %.*s", LOG_VIEW(value));
  const int granted = to_int(value);
  return gi_exp_mode != 0 ? std::min(granted, requested) : granted;
}

}  // namespace fxsipd
