// The configuration from keys: any number of groups and lines, and up to 18 accounts.
#include <algorithm>
#include <array>

#include "core/log.h"
#include "core/options.h"
#include "ua/config.h"

namespace fxsipd {
namespace {

constexpr int MAX_ACCOUNTS = 18;
constexpr int MAX_GROUPS = 256;  // Only keeps a slip of the finger from using up the memory.
constexpr int FIRST_DYNAMIC_PT = 96;
constexpr std::array<std::string_view, 4> NUMBER_SUFFIXES = {"", "_2", "_3", "_4"};

using group_index = std::vector<group*>;

// An empty value counts as none.
std::string text_key(std::string_view key, int index = 0, std::string_view fallback = {}) {
  const std::string value = getcfg(with_index(key, index)).value_or("");
  return value.empty() ? with_index(fallback, index) : value;
}

int number_key(std::string_view key, int index, int fallback) {
  const std::string value = text_key(key, index);
  return value.empty() ? fallback : to_int(value);
}

// For the keys whose empty value means 0.
int given_number_key(std::string_view key, int index, int fallback) {
  const auto value = getcfg(with_index(key, index));
  return value ? to_int(*value) : fallback;
}

group* group_key(const group_index& groups, std::string_view key, int index, int fallback) {
  const std::string value = text_key(key, index);
  LOG_FMT("%s=%s", with_index(key, index).c_str(), value.c_str());
  const int chosen = value.empty() ? fallback : to_int(value);
  return chosen >= 0 && std::cmp_less(chosen, groups.size()) ? groups[chosen] : nullptr;
}

void read_options() {
  if (text_key("INBAND_DTMF") != "1") {
    gi_outband_dtmf_type = given_number_key("SIP_OUTBAND_DTMF_TYPE", 0, gi_outband_dtmf_type);
  }
  gi_dtmf_pt = std::max(given_number_key("DTMF_PAYLOAD_TYPE", 0, gi_dtmf_pt), FIRST_DYNAMIC_PT);
  gi_pound_key_as_digit = given_number_key("POUND_KEY_AS_DIGIT", 0, gi_pound_key_as_digit);
  if (text_key("SIP_P2P_ENABLE") == "1") gi_p2p = P2P_ON;
  if (text_key("SIP_VIRTUAL_RB_TONE") == "1") gi_virtual_rb_tone = 1;
}

void read_phone_settings(phone& p) {
  p.s_server = text_key("SIP_REGISTRAR");
  p.s_proxy = text_key("SIP_PROXY");
  p.s_domain = text_key("SIP_HOME_DOMAIN");
  default_servers(p.s_server, p.s_proxy, p.s_domain);

  p.i_mwi = number_key("SIP_MWI", 0, 0) != 0;
  if (gi_user_agent != 0) {
    p.s_user_agent = agent_toupper(text_key("VENID"));
    LOG_FMT("user agent: %s", p.s_user_agent.c_str());
  }
  if (text_key("SIP_NAT_TRAVERSAL", 0, "STUN") == "STUN") {
    p.s_stun_server = text_key("SIP_STUN_SERVER");
  }
  p.s_public_addr = text_key("SIP_PORTFWD_GW");
  p.i_portfwd = !p.s_public_addr.empty();
  p.i_local_port = number_key("SIP_LOCAL_PORT", 0, SIP_DEFAULT_PORT);
  LOG_FMT("SIP_LOCAL_IP:%s SIP_LOCAL_PORT:%d", p.s_public_addr.c_str(), p.i_local_port);
}

void read_lines(const group_index& groups) {
  for (int i = 0; group* g = group_key(groups, "SIP_LINE%d_GROUP", i, i); ++i) {
    line& l = klist_push_back(g->lines, *g);
    line_set_index(l, i);
    l.s_mg_path = text_key("SIP_LINE%d_MG", i, DEFAULT_MG_PATH);
    l.s_ui_path = text_key("SIP_LINE%d_UI", i, DEFAULT_UI_PATH);
    l.s_ui_cli_path = text_key("SIP_LINE%d_UI_CLI", i, DEFAULT_UI_CLI_PATH);
    LOG_FMT("line ui cli%d:%s", i, l.s_ui_cli_path.c_str());
  }
}

bool read_numbers(alias& account) {
  for (size_t k = 0; k < NUMBER_SUFFIXES.size(); ++k) {
    const auto value = [&](std::string_view key) {
      return text_key(concat({key, NUMBER_SUFFIXES[k]}), account.i_id);
    };
    std::string digits = value("SIP_CONTACT%d_DIAL_DIGITS");
    if (digits.empty()) continue;
    contact& number = alias_add_contact(account, static_cast<int>(k), std::move(digits));
    number.s_display_name = value("SIP_CONTACT%d_DISPLAY_NAME");
    number.s_login = value("SIP_CONTACT%d_LOGIN");
    number.s_password = value("SIP_CONTACT%d_PASSWD");
  }
  if (account.contacts.empty()) LOG_MSG("no dial digit error!");
  return !account.contacts.empty();
}

bool read_servers(const phone& p, alias& account) {
  const int j = account.i_id;
  account.s_server = text_key("SIP_CONTACT%d_SERVER", j);
  account.s_proxy = text_key("SIP_CONTACT%d_PROXY", j);
  if (account.s_server.empty() && account.s_proxy.empty()) {
    account.s_server = p.s_server;
    account.s_proxy = p.s_proxy;
  }
  account.s_outbound_proxy = text_key("SIP_CONTACT%d_OUTBOUND_PROXY", j);
  account.s_domain = text_key("SIP_CONTACT%d_HOME_DOMAIN", j);
  default_servers(account.s_server, account.s_proxy, account.s_domain);
  if (account.s_server.empty()) {
    LOG_MSG("alias proxy or server not  set ");
    return false;
  }
  LOG_FMT("server:%s domain:%s proxy:%s", account.s_server.c_str(), account.s_domain.c_str(),
          account.s_proxy.c_str());
  return true;
}

bool read_account(const phone& p, const group_index& groups, int j) {
  group* g = group_key(groups, "SIP_CONTACT%d_GROUP", j, -1);
  if (g == nullptr || text_key("SIP_CONTACT%d_DISABLE", j) == "1") return false;

  alias& account = klist_push_back(g->aliases, *g);
  account.i_id = j;
  if (!read_numbers(account) || !read_servers(p, account)) {
    g->aliases.items.pop_back();
    return false;
  }
  account.i_forward_type = number_key("SIP_CONTACT%d_FORWARD_TYPE", j, FWD_NONE);
  account.s_forward_number = text_key("SIP_CONTACT%d_FORWARD_NUMBER", j);
  account.i_expires = number_key("SIP_CONTACT%d_EXPIRED", j, DEFAULT_EXPIRES);
  account.i_sub_expires = subscription_expiry(text_key("SIP_CONTACT%d_SUBSCRIBE_EXPIRED", j));
  account.i_call_wait = given_number_key("SIP_CONTACT%d_CALL_WAIT", j, gi_is_waiting) != 0;
  if (gi_alias_codec != 0) alias_media_init(account);
  return true;
}

void add_p2p_account(group& g) {
  alias& account = klist_push_back(g.aliases, g);
  alias_add_p2p_contact(account);
  account.s_server = account.s_proxy = account.s_domain = get_dial_digits(account);
  if (gi_alias_codec != 0) alias_media_init(account);
  gi_no_keepalive = 0;
  gi_p2p = P2P_ACTIVE;
}

}  // namespace

int phone_set_config_from_syscfg(phone& p) {
  read_options();
  read_phone_settings(p);

  const std::string group_count = text_key("SIP_GROUP_NUM");
  if (group_count.empty()) {
    LOG_MSG("group num not set!");
    return -1;
  }
  group_index groups(static_cast<size_t>(std::clamp(to_int(group_count), 0, MAX_GROUPS)));
  for (group*& g : groups) g = &klist_push(p.groups, p);

  read_lines(groups);
  bool has_account = false;
  for (int j = 0; j < MAX_ACCOUNTS; ++j) has_account |= read_account(p, groups, j);
  if (gi_p2p != 0 && !has_account && !groups.empty()) add_p2p_account(*groups.front());

  p.groups.items.remove_if([](const group& g) { return g.lines.empty() || g.aliases.empty(); });
  return 0;
}

}  // namespace fxsipd
