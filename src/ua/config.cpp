#include "ua/config.h"

#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "platform/getsyscfg.h"
#include "ua/host_port.h"

namespace fxsipd {
namespace {

constexpr int DEFAULT_SUB_EXPIRES = 3600;
constexpr int T38_LINES = 2;

std::optional<std::string> get_environment(const std::string& key) {
  const char* value = std::getenv(key.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::optional<std::string> getcfg(const std::string& key) {
  if (gi_syscfg_type == SYSCFG_ENVIRONMENT) return get_environment(key);
  if (gi_syscfg_type == SYSCFG_STORE) return getsyscfg(key);
  return std::nullopt;
}

int phone_set_crypt_key(phone& p) {
  const auto setting = gi_syscfg_type == SYSCFG_ENVIRONMENT
                           ? get_environment(FAST_CRYPT_KEY_SETTING)
                           : getsyscfg(FAST_CRYPT_KEY_SETTING);
  const auto key = parse_fast_crypt_key(setting && !setting->empty() ? setting->c_str()
                                                                     : FAST_CRYPT_DEFAULT_KEY);
  if (!key) {
    LOG_FMT("%s must be 32 hexadecimal digits", FAST_CRYPT_KEY_SETTING);
    return -1;
  }
  p.fast_key = *key;
  return 0;
}

std::string with_index(std::string_view pattern, int index) {
  std::string text(pattern);
  for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at)) {
    text.replace(at, 2, std::to_string(index));
  }
  return text;
}

std::string agent_toupper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), to_upper);
  return text;
}

std::string p2p_own_address() {
  const std::string address = getsyscfg("@eth0_ip").value_or("");
  return address.empty() ? "127.0.0.1" : address;
}

int subscription_expiry(const std::optional<std::string>& configured) {
  const int expiry = to_int(configured.value_or(""));
  return expiry != 0 ? expiry : DEFAULT_SUB_EXPIRES;
}

void default_servers(std::string& server, std::string& proxy, std::string& domain) {
  if (server.empty()) server = proxy;
  if (proxy.empty()) proxy = server;
  if (domain.empty()) domain = get_client_ip(server);
}

void line_set_index(line& l, int index) {
  l.i_id = index + 1;
  l.i_t38 = gi_t38 != 0 && index < T38_LINES;
}

contact& alias_add_contact(alias& account, int id, std::string digits) {
  contact& number = klist_push_back(account.contacts, account);
  number.i_id = id;
  number.s_dial_digits = std::move(digits);
  account.cur_contact = &alias_first_contact(account);
  return number;
}

void alias_add_p2p_contact(alias& account) {
  alias_add_contact(account, 0, p2p_own_address()).s_display_name = "P2P";
}

}  // namespace fxsipd
