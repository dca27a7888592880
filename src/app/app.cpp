#include "app/app.h"

#include <malloc.h>

#include <algorithm>

#include "app/relay_startup.h"
#include "core/log.h"
#include "core/options.h"
#include "line/uitrans.h"
#include "ua/config.h"

namespace fxsipd {
namespace {

constexpr milliseconds SET_ADDR_RETRY = 2s;

int load_config(phone& p, const app_config& config) {
  if (phone_set_crypt_key(p) != 0) return -1;
  return gi_syscfg_type != SYSCFG_COMMAND_LINE ? phone_set_config_from_syscfg(p)
                                               : phone_set_config(p, config);
}

// At boot the network or its name server may not be up yet.
bool wait_for_server_address(app& a) {
  for (;;) {
    const int result = phone_set_addr(a.phone);
    if (result >= 0) return true;
    LOG_MSG("set addr error!");
    if (result == -2) return false;
    log_flush();
    clock_sleep(SET_ADDR_RETRY);
  }
}

void report_config(const phone& p, const app_config& config) {
  const auto given = [](const std::optional<std::string>& value) {
    return value ? value->c_str() : "";
  };
  LOG_FMT("Server =\t\t%s", p.s_server.c_str());
  LOG_FMT("Domain =\t\t%s", given(config.s_domain));
  LOG_FMT("Proxy Server = \t%s", given(config.s_proxy));
  LOG_FMT("Stun Server =\t%s", given(config.s_stun));
  LOG_FMT("Dial Digits =\t%s", given(config.s_number.front()));
  LOG_FMT("UI =\t\t%s", given(config.s_ui));
  LOG_FMT("MG =\t\t%s", given(config.s_mg));
  LOG_FMT("Client =\t\t%s", p.s_public_addr.c_str());
  LOG_FMT("User Name = \t%s", config.s_user.front().c_str());
  LOG_FMT("Display = \t%s", config.s_display.front().c_str());
}

// Without a server no registration will ever tell the line process that it has service.
void p2p_send_dumy_login_state(app& a) {
  group* first = klist_first(a.phone.groups);
  if (gi_p2p == P2P_ACTIVE && first != nullptr && !first->lines.empty()) {
    line_ui_cmd(group_first_line(*first), "SVRD2");
  }
}

// The allocator keeps what a burst of traffic used, scattered through its heap, and the board has
// little memory to spare. Once the last transaction has gone the daemon is quiet, and that is the
// moment to give the free pages back; under steady traffic it never comes. The lists go too, which
// would otherwise keep room for as many transactions as the burst had at once.
void release_memory_when_quiet(app& a) {
  sip_stack& stack = a.phone.sip_stack;
  sip_transaction_list* const lists[] = {&stack.ict_transactions, &stack.ist_transactions,
                                         &stack.nict_transactions, &stack.nist_transactions};
  const bool quiet = std::ranges::all_of(lists, [](const auto* list) { return list->empty(); });
  if (quiet && !a.quiet) {
    for (sip_transaction_list* list : lists) list->shrink_to_fit();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
  a.quiet = quiet;
}

}  // namespace

int app_poll_timeout(const app& a) {
  const int transactions = sip_timers_gettimeout(a.phone.sip_stack);
  const int timers = ktimer_get_timeout(a.ktimer);
  return timers >= 0 ? std::min(timers, transactions) : transactions;
}

int app_init(app& a, const app_config& config) {
  phone& p = a.phone;
  if (resolver_start(a.resolver, "/etc/resolv.conf", "/etc/hosts") != 0) {
    LOG_MSG("resolver start error!");
    return -1;
  }
  if (config.s_relay_servers) {
    p.relay = bind_relay_socket(config);
    if (!p.relay) return -1;
  }
  if (load_config(p, config) != 0) {
    LOG_MSG("app init error!");
    return -1;
  }
  if (!wait_for_server_address(a)) return -1;
  report_config(p, config);

  if (phone_create_socket(p) != 0) return -1;
  phone_set_timer(p);
  p2p_send_dumy_login_state(a);
  resolver_register(a.resolver, a.ksocks);

  if (gi_spam_filter != 0 && !p.gt_regex.compile(gs_spam_pattern)) {
    LOG_MSG("compile spam pattern error");
    gi_spam_filter = 0;
  }
  return 0;
}

void sip_transaction_loop(sip_stack& stack) {
  sip_ict_execute(stack);
  sip_nict_execute(stack);
  sip_ist_execute(stack);
  sip_nist_execute(stack);
}

bool app_run_once(app& a, int max_wait_ms) {
  sip_stack& stack = a.phone.sip_stack;
  sip_transaction_loop(stack);
  phone_trans_remove(a.phone);
  phone_call_remove(a.phone);
  release_memory_when_quiet(a);
  resolver_run(a.resolver, a.ksocks);

  const int timeout = app_poll_timeout(a);
  log_flush();
  const int ready = ksock_run(a.ksocks, std::min(timeout, max_wait_ms));

  sip_timers_ict_execute(stack);
  sip_timers_ist_execute(stack);
  sip_timers_nict_execute(stack);
  sip_timers_nist_execute(stack);
  ktimer_run(a.ktimer);
  return ready > 0 || timeout == 0;
}

void app_run(app& a) {
  for (;;) app_run_once(a);
}

}  // namespace fxsipd
