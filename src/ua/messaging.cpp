#include "ua/messaging.h"

#include "core/log.h"
#include "core/options.h"
#include "line/display.h"
#include "line/uitrans.h"
#include "ua/account_requests.h"
#include "ua/phone.h"
#include "ua/search.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// The number that sends to `destination`, whose prefix "#d" may choose it and is taken off.
contact* choose_sender(group& g, std::string_view& destination) {
  alias* account = get_registered_alias(g);
  if (destination.size() >= 2 && destination.front() == '#') {
    const int index = destination[1] - '1';
    destination.remove_prefix(2);
    if (gi_mul_svr != 0) {
      account = get_alias_by_id(g, index);
    } else if (gi_mul_num != 0) {
      account = &group_first_alias(g);
      if (contact* number = alias_get_contact_by_id(*account, index)) return number;
    }
  }
  return account != nullptr ? &alias_first_contact(*account) : nullptr;
}

// `text` is a destination, the separator, and what `build` makes the request from.
template <class Build>
int send_from_line(line& l, std::string_view text, char separator, Build build) {
  if (text.find(separator) == std::string_view::npos) return -1;
  std::string_view destination = trim(take_until(text, separator));
  contact* sender = choose_sender(group_of(l), destination);
  if (sender == nullptr) return -1;
  auto request = build(*sender, destination, text);
  if (!request) {
    LOG_MSG("build message message error!");
    return -1;
  }
  return phone_send_request(phone_of(l), std::move(*request)).expired() ? -1 : 0;
}

std::string_view get_mid(const sip_message& message) {
  const std::string_view id = sip_message_header_value(message, "Message-ID");
  return id.empty() ? "0" : id;
}

std::string message_prefix(const sip_message& message, alias& account) {
  if (gi_mul_svr != 0) return "MSG#" + std::to_string(account.i_id - 1);
  if (gi_mul_num == 0) return "MSG";
  const contact* number = get_contact_from_received_msg(message, account);
  return "MSG#" + std::to_string(number != nullptr ? number->i_id + 1 : 1);
}

std::string printable_lines(std::string_view body) {
  std::string text = printable(body);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') text[i] = body[i];
  }
  return text;
}

}  // namespace

int alias_message(line& l, std::string_view text) {
  return send_from_line(l, text, '\n', build_message_msg);
}

int alias_notify(line& l, std::string_view text) {
  return send_from_line(l, text, ' ', [](contact& from, std::string_view to, std::string_view id) {
    return build_notify_msg2(from, to, "message-status", "application/simple-message-status",
                             concat({"Messages-Read: yes\r\nMessage-ID: ", trim(id)}));
  });
}

bool message_process(phone& p, const sip_message& message) {
  if (message.req_uri.username.empty()) {
    LOG_MSG("user name not found!");
    return false;
  }
  alias* account = phone_search_alias_by_dial_digits(p, message.req_uri.username);
  if (account == nullptr) {
    LOG_MSG("no group match the user name!");
    return false;
  }
  const auto body = message.bodies.empty() ? std::nullopt : sip_body_to_str(message.bodies.front());
  if (!body) return false;

  line_ui_cmd(
      group_first_line(group_of(*account)),
      concat({message_prefix(message, *account), " ", printable(get_username_from_msg(message)),
              " ", printable(get_mid(message)), " ", printable_lines(*body)}));
  return true;
}

}  // namespace fxsipd
