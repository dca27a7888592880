#include "ua/mwi.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "line/display.h"
#include "ua/account_requests.h"
#include "ua/phone.h"
#include "ua/registration.h"
#include "ua/search.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr milliseconds FIRST_SUBSCRIBE_DELAY = 2s;
constexpr milliseconds REGISTRATION_POLL = 5s;
constexpr milliseconds BACKOFF_STEP = 10s;
constexpr int MAX_BACKOFF_STEPS = 30;
constexpr milliseconds FINAL_BACKOFF = 3600s;
constexpr size_t MAX_TAG = 32;

void subscribe_in(alias& account, milliseconds delay);

// What a SUBSCRIBE is for: the account that sent it.
struct subscribe_request final : sip_purpose {
  explicit subscribe_request(alias& sender) : account(sender) {}

  void response_received(sip_cb_kind kind, sip_transaction& transaction,
                         const sip_message& response) override;
  void ended(sip_transaction& transaction) override;

  alias& account;
};

// The account, while the SUBSCRIBE is still the one it waits for.
alias* subscribe_request_find(const subscribe_request& sent, const sip_transaction& transaction) {
  if (sip_transaction_is(sent.account.sub_trans, transaction)) return &sent.account;
  LOG_MSG("alias not found!");
  return nullptr;
}

ktimer_result alias_subscriber_timer(alias& account) {
  if (account.i_state != ALIAS_REGISTERED) {
    LOG_FMT("Alias not registered! state=%d", account.i_state);
    subscribe_in(account, REGISTRATION_POLL);
  } else if (auto request = build_subscribe_msg(account, "message-summary")) {
    account.sub_trans = phone_send_request(phone_of(account), std::move(*request),
                                           std::make_unique<subscribe_request>(account));
  } else {
    LOG_MSG("build subcriber message error!");
  }
  return KTIMER_DONE;
}

void subscribe_in(alias& account, milliseconds delay) {
  ktimer_restart(timers_of(account), delay, alias_subscriber_timer, account);
}

void learn_to_tag(alias& account, const sip_message& response) {
  const std::string_view tag = sip_message_to_tag(response);
  if (!tag.empty()) account.s_sub_to_tag = tag.substr(0, MAX_TAG);
}

struct message_summary {
  std::optional<bool> waiting;
  int count = -1;  // Of new messages.
};

std::optional<message_summary> parse_message_summary(std::string_view body) {
  message_summary summary;
  body.remove_prefix(std::min(body.find_first_not_of(" \t\r\n"), body.size()));
  while (contains(body, "\n")) {
    std::string_view value = take_until(body, '\n');
    const std::string_view name = take_until(value, ':');
    if (istarts_with(name, "Messages-Waiting")) {
      summary.waiting = istarts_with(trim(value), "yes");
    } else if (istarts_with(name, "Voice-Message") || istarts_with(name, "Voicemail")) {
      if (!contains(value, "/")) return std::nullopt;
      summary.count = to_int(value);
      break;
    }
  }
  return summary;
}

// Empty when the indicator stays as it is.
std::string indicator_text(const message_summary& summary, bool subscribed) {
  if (summary.count > 0) return subscribed ? "MWI" + std::to_string(summary.count) : "";
  if (summary.count == 0) return "MWI";
  if (summary.count != -1 || !summary.waiting) return "";
  return *summary.waiting ? "MWI1" : "MWI";
}

// Outcomes.

void subscribe_succeeded(const subscribe_request& sent, sip_transaction& transaction,
                         const sip_message& response) {
  // Every 2xx accepts the subscription; a server that has yet to decide answers 202 (RFC 6665
  // section 4.1.2.1).
  alias* account = subscribe_request_find(sent, transaction);
  if (account == nullptr) return;
  phone& p = phone_of(*account);
  const int granted =
      get_expires_in_response(*transaction.orig_request, response, account->i_sub_expires);
  if (granted > 0) account->i_sub_expires = granted;
  learn_to_tag(*account, response);
  account->i_sub_failures = 0;
  account->sub_trans.reset();
  subscribe_in(*account, refresh_delay(granted == 0 ? 0 : account->i_sub_expires));
  p.trans_to_free.push_back(transaction.weak_from_this());
}

void subscribe_refused(const subscribe_request& sent, const sip_transaction& transaction,
                       const sip_message& response) {
  alias* account = subscribe_request_find(sent, transaction);
  if (account == nullptr) return;
  learn_to_tag(*account, response);
  // The server has forgotten the subscription, and would refuse its tag for ever.
  if (response.status_code == 481) account->s_sub_to_tag.clear();
}

void subscribe_ended(const subscribe_request& sent, const sip_transaction& transaction) {
  alias* account = subscribe_request_find(sent, transaction);
  if (account == nullptr) return;
  account->sub_trans.reset();

  const int status = transaction.last_response ? transaction.last_response->status_code : 0;
  if (status == 403 || status == 405) {
    account->i_sub_failures = 0;  // The server has no such service: stop asking.
    return;
  }
  const int failures = std::min(account->i_sub_failures + 1, MAX_BACKOFF_STEPS);
  account->i_sub_failures = failures;
  const milliseconds delay = failures < MAX_BACKOFF_STEPS ? failures * BACKOFF_STEP : FINAL_BACKOFF;
  LOG_FMT("l_timeout=%d", static_cast<int>(delay.count()));
  subscribe_in(*account, delay);
}

// What a 5xx or 6xx means is decided when the transaction ends.
void subscribe_request::response_received(sip_cb_kind kind, sip_transaction& transaction,
                                          const sip_message& response) {
  if (kind == CBK_NICT_2XX_RECEIVED) subscribe_succeeded(*this, transaction, response);
  if (kind == CBK_NICT_4XX_RECEIVED) subscribe_refused(*this, transaction, response);
}

void subscribe_request::ended(sip_transaction& transaction) {
  subscribe_ended(*this, transaction);
}

}  // namespace

void alias_subscriber(alias& account) {
  subscribe_in(account, FIRST_SUBSCRIBE_DELAY);
}

void process_notify_for_message_summary(phone& p, const sip_message& notify) {
  const auto summary = parse_message_summary(sip_message_body(notify));
  alias* account = phone_search_alias_by_dial_digits(p, notify.req_uri.username);
  if (!summary || account == nullptr) return;
  LOG_FMT("msg count: %d", summary->count);

  std::string text = indicator_text(*summary, p.i_mwi);
  if (text.empty()) return;
  if (gi_mul_svr != 0) text = concat({"LINE", std::to_string(account->i_id - 1), " ", text});
  show(group_first_line(group_of(*account)), {.standard = {text}});
}

}  // namespace fxsipd
