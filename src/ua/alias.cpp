#include "ua/alias.h"

#include "core/log.h"
#include "media/codec_preference.h"
#include "ua/call_sdp.h"
#include "ua/config.h"

namespace fxsipd {

contact::contact(fxsipd::alias& owner) : obj_header(obj_name, &owner), alias(owner) {}

alias::alias(fxsipd::group& owner) : obj_header(obj_name, &owner), group(owner) {}

contact* alias_search_by_dial_digits(alias& account, std::string_view digits) {
  return klist_search(account.contacts,
                      [&](const contact& number) { return number.s_dial_digits == digits; });
}

contact* alias_get_contact_by_id(alias& account, int id) {
  return klist_search(account.contacts, [&](const contact& number) { return number.i_id == id; });
}

std::string_view get_username_from_msg(const sip_message& message) {
  return message.from ? std::string_view(message.from->url.username) : std::string_view();
}

contact* get_contact_from_msg(const sip_message& message, alias& account) {
  const std::string_view user = get_username_from_msg(message);
  LOG_FMT("username=%.*s", LOG_VIEW(user));
  return alias_search_by_dial_digits(account, user);
}

contact* get_contact_from_received_msg(const sip_message& message, alias& account) {
  return message.to ? alias_search_by_dial_digits(account, message.to->url.username) : nullptr;
}

contact& get_contact_by_dial_digits(alias& account, std::string_view digits) {
  contact* number = alias_search_by_dial_digits(account, digits);
  return number != nullptr ? *number : alias_first_contact(account);
}

const std::string& get_dial_digits(alias& account) {
  return alias_first_contact(account).s_dial_digits;
}

bool alias_forward_cmp(alias& account, std::string_view digits) {
  return account.i_forward_type != FWD_NONE && !account.s_forward_number.empty() &&
         alias_search_by_dial_digits(account, digits) != nullptr;
}

bool alias_forwards_on_no_answer(const alias& account) {
  const int type = account.i_forward_type;
  return (type == FWD_NO_ANSWER || type == FWD_BUSY_NO_ANSWER) && !account.s_forward_number.empty();
}

void alias_media_init(alias& account) {
  const device_info device = build_mg_info(account.i_id, "mg", getcfg);
  codec_set_init(account.rfc3264, {&device, 1});
}

}  // namespace fxsipd
