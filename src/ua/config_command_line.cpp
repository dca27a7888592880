// The configuration from the command line: one group, one account, and as many lines as the device
// has sockets for.
#include <sys/stat.h>

#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "ua/config.h"

namespace fxsipd {
namespace {

bool is_socket(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool set_phone_settings(phone& p, const app_config& config) {
  p.s_user_agent = agent_toupper(config.s_agent.value_or(""));
  p.s_server = config.s_server.value_or("");
  p.s_proxy = config.s_proxy.value_or("");
  p.s_domain = config.s_domain.value_or("");
  p.s_stun_server = config.s_stun.value_or("");
  p.s_outbound_proxy = config.s_outbound_proxy.value_or("");
  p.s_public_addr = config.s_portfwd.value_or("");
  p.i_portfwd = !p.s_public_addr.empty();
  p.i_mwi = to_int(config.s_mwi.value_or("")) != 0;
  if (config.s_lport) p.i_local_port = to_int(*config.s_lport);

  if (p.s_server.empty() && p.s_proxy.empty()) {
    if (gi_p2p == 0) {
      LOG_MSG("server not set!");
      return false;
    }
    p.s_server = p2p_own_address();
    gi_p2p = P2P_ACTIVE;
    gi_no_keepalive = 1;
  }
  default_servers(p.s_server, p.s_proxy, p.s_domain);
  return true;
}

bool add_console_line(group& g, const app_config& config) {
  if (!config.s_mg) {
    LOG_MSG("no mg error!");
    return false;
  }
  line& l = klist_push(g.lines, g);
  l.s_ui_path = config.s_ui;
  l.s_ui_cli_path = with_index(DEFAULT_UI_CLI_PATH, 0);
  l.s_mg_path = *config.s_mg;
  return true;
}

void add_probed_lines(phone& p, group& g, const app_config& config) {
  const std::string mg_pattern = config.s_mg.value_or(std::string(DEFAULT_MG_PATH));
  const std::string ui_pattern = config.s_ui.value_or(std::string(DEFAULT_UI_PATH));
  const bool several = contains(mg_pattern, "%d") && contains(ui_pattern, "%d");
  do {
    const int index = p.i_line_count;
    const std::string mg_path = with_index(mg_pattern, index);
    const std::string ui_path = with_index(ui_pattern, index);
    if (!is_socket(mg_path) || !is_socket(ui_path)) {
      LOG_CHECKPOINT();
      break;
    }
    line& l = klist_push(g.lines, g);
    line_set_index(l, index);
    l.s_mg_path = mg_path;
    l.s_ui_path = ui_path;
    l.s_ui_cli_path = with_index(DEFAULT_UI_CLI_PATH, index);
    ++p.i_line_count;
  } while (several);

  if (g.lines.empty()) {
    LOG_MSG("line create error, no line created!");
    std::exit(-1);
  }
}

bool add_account(const phone& p, group& g, const app_config& config) {
  alias& account = klist_push_back(g.aliases, g);
  if (gi_alias_codec != 0) alias_media_init(account);

  for (size_t k = 0; k < app_config::MAX_NUMBERS; ++k) {
    const auto& digits = config.s_number[k];
    if (!digits) continue;
    contact& number = alias_add_contact(account, static_cast<int>(k), *digits);
    number.s_display_name = config.s_display[k];
    number.s_login = config.s_user[k];
    number.s_password = config.s_password[k];
  }
  if (account.contacts.empty()) {
    if (gi_p2p == 0) {
      LOG_MSG("no dial digits!");
      return false;
    }
    alias_add_p2p_contact(account);
  }

  account.i_call_wait = gi_is_waiting != 0;
  account.s_forward_number = config.s_forward_number.value_or("");
  account.i_forward_type = to_int(config.s_forward_type.value_or(""));
  account.i_expires = config.s_expires ? to_int(*config.s_expires) : DEFAULT_EXPIRES;
  account.i_sub_expires = subscription_expiry(config.s_sub_expires);
  account.s_outbound_proxy = p.s_outbound_proxy;
  account.s_server = p.s_server;
  account.s_proxy = p.s_proxy;
  account.s_domain = p.s_domain;
  return true;
}

}  // namespace

int phone_set_config(phone& p, const app_config& config) {
  if (!set_phone_settings(p, config)) return -1;
  group& g = klist_push(p.groups, p);
  if (gi_no_ui == 0) {
    add_probed_lines(p, g, config);
  } else if (!add_console_line(g, config)) {
    return -1;
  }
  return add_account(p, g, config) ? 0 : -1;
}

}  // namespace fxsipd
