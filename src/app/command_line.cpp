#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "core/text.h"

namespace fxsipd {
namespace {

struct option_row {
  const char* name;  // One letter makes a short option.
  bool has_argument;
  void (*apply)(app_config& config, const char* argument);
};

// The kinds of row that recur. The template arguments say what the option sets.

template <auto Field>
constexpr option_row text(const char* name) {
  return {name, true, [](app_config& config, const char* value) { config.*Field = value; }};
}

// `Position` counts the account's numbers from 1, as the options' names do.
template <auto Field, size_t Position>
constexpr option_row text(const char* name) {
  return {name, true, [](app_config& config, const char* value) {
            std::get<Position - 1>(config.*Field) = value;
          }};
}

template <int& Global, int (*Read)(std::string_view) = to_int>
constexpr option_row number(const char* name) {
  return {name, true, [](app_config&, const char* value) { Global = Read(value); }};
}

template <int& Global, int Least, int Fallback>
constexpr option_row number_from(const char* name) {
  return {name, true, [](app_config&, const char* value) {
            const int given = to_int(value);
            Global = given >= Least ? given : Fallback;
          }};
}

template <int& Global, int Value = 1>
constexpr option_row flag(const char* name) {
  return {name, false, [](app_config&, const char*) { Global = Value; }};
}

template <int app_config::*Field>
constexpr option_row config_flag(const char* name) {
  return {name, false, [](app_config& config, const char*) { config.*Field = 1; }};
}

void set_new_ui(app_config&, const char*) {
  gi_old_ui = UI_DIALECT_CCP;
  LOG_MSG("\033[1;31mNew UI\n\033[m");
}

void set_pmode(app_config&, const char* value) {
  gi_pmode = to_int(value);
  gi_reg_send_star = gi_pmode == 1 ? 1 : 0;
}

void set_agent(app_config& config, const char* value) {
  config.s_agent = value;
  gi_user_agent = *value != '\0' ? 1 : 0;
}

void set_relay_port(app_config& config, const char* value) {
  config.i_relay_port = to_int(value);
}

void set_rc4_key(app_config&, const char* value) {
  gs_rc4_key = value;
}

void ignore(app_config&, const char*) {}

constexpr int FIRST_DYNAMIC_PAYLOAD_TYPE = 96;  // RFC 3551 section 3

constexpr option_row option_map[] = {
    // Where the configuration comes from.
    flag<gi_syscfg_type, SYSCFG_ENVIRONMENT>("envcfg"),
    flag<gi_syscfg_type, SYSCFG_STORE>("syscfg"),

    // Servers and addresses.
    text<&app_config::s_server>("s"),
    text<&app_config::s_stun>("x"),
    text<&app_config::s_proxy>("proxy"),
    text<&app_config::s_domain>("domain"),
    text<&app_config::s_outbound_proxy>("obdproxy"),
    text<&app_config::s_lport>("lport"),
    text<&app_config::s_portfwd>("portfwd"),
    flag<gi_p2p>("p2p"),
    flag<gi_backup_svr>("backup_svr"),
    flag<gi_mul_svr>("mul-svr"),
    flag<gi_srv>("dnssrv-enable"),

    // The account's numbers.
    text<&app_config::s_number, 1>("u"),
    text<&app_config::s_number, 1>("u1"),
    text<&app_config::s_number, 2>("u2"),
    text<&app_config::s_number, 3>("u3"),
    text<&app_config::s_number, 4>("u4"),
    text<&app_config::s_display, 1>("n"),
    text<&app_config::s_display, 1>("n1"),
    text<&app_config::s_display, 2>("n2"),
    text<&app_config::s_display, 3>("n3"),
    text<&app_config::s_display, 4>("n4"),
    text<&app_config::s_user, 1>("l"),
    text<&app_config::s_user, 1>("l1"),
    text<&app_config::s_user, 2>("l2"),
    text<&app_config::s_user, 3>("l3"),
    text<&app_config::s_user, 4>("l4"),
    text<&app_config::s_password, 1>("p"),
    text<&app_config::s_password, 1>("p1"),
    text<&app_config::s_password, 2>("p2"),
    text<&app_config::s_password, 3>("p3"),
    text<&app_config::s_password, 4>("p4"),
    flag<gi_mul_num>("mul-num"),

    // Registration and subscription.
    text<&app_config::s_expires>("e"),
    text<&app_config::s_mwi>("mwi"),
    text<&app_config::s_sub_expires>("subscribe-expiry"),
    {"pmode", true, set_pmode},
    number<gi_reg_mode>("reg-mode"),
    number<gi_exp_mode>("exp-mode"),
    number_from<gi_register_retry_interval, 1, 10>("rereg-inval"),
    flag<gi_ignore_reg_409>("reg_409_ignore"),
    flag<gi_login_logout>("login-logout"),
    flag<gi_update_system_time>("update-systime"),

    // Signalling.
    {"agent", true, set_agent},
    number<gi_disable_route_field, to_int_prefixed>("r"),
    number<gi_tos, to_int_prefixed>("tos"),
    flag<gi_ignore_contact>("ignore_contact"),
    flag<gi_early_media>("early-media"),
    flag<gi_link_test>("link-test"),
    flag<gi_spam_filter>("spam"),
    flag<gi_no_keepalive>("noalive"),

    // Lines and call services.
    text<&app_config::s_ui>("ui"),
    flag<gi_old_ui, UI_DIALECT_OLD>("oldui"),
    {"newui", false, set_new_ui},
    flag<gi_no_ui>("no-ui"),
    number<gi_omode>("mode"),
    text<&app_config::s_forward_number>("f"),
    text<&app_config::s_forward_type>("t"),
    flag<gi_is_waiting, 0>("nowait"),
    flag<gi_pound_key_as_digit>("pkey"),
    flag<gi_virtual_rb_tone>("vrb"),
    number<gi_lc_music_on_hold>("music-on-hold"),
    number<gi_dial_on_hold>("dial-on-hold"),
    flag<gi_dispatch>("dispatch"),
    flag<gi_pending_lbc>("pending-lbc"),
    number<gi_default_line>("df-line"),
    number<gi_user_type>("user-type"),
    number<gi_auto_idle>("auto-idle"),
    {"retrieve-disable", false, ignore},

    // Media.
    text<&app_config::s_mg>("mg"),
    number_from<gi_dtmf_pt, FIRST_DYNAMIC_PAYLOAD_TYPE, 101>("dtmf"),
    number<gi_outband_dtmf_type>("obddtmf"),
    number<gi_ptime>("ptime"),
    flag<gi_t38>("t38"),
    flag<gi_alias_codec>("alias-codec"),

    // The relay.
    text<&app_config::s_relay_servers>("relay-server"),
    {"relay-port", true, set_relay_port},
    text<&app_config::s_relay_user>("relay-user"),
    text<&app_config::s_relay_password>("relay-passwd"),
    config_flag<&app_config::i_relay_encrypt>("relay-encrypt"),
    config_flag<&app_config::i_relay_udp_ext1>("relay-udp-ext1"),

    // Datagram ciphers.
    flag<gi_fast_crypt>("fast-crypt"),
    flag<gi_rc4_crypt>("rc4-crypt"),
    {"rc4-key", true, set_rc4_key},
    flag<gi_et263_crypt>("et263-crypt"),
    number<gi_et263_crypt_t>("et263-crypt-type"),
    number<gi_et263_crypt_l>("et263-crypt-dep"),
    flag<gi_vos_crypt>("vos-crypt"),
    flag<gi_avs_crypt>("avs-crypt"),
    flag<gi_n2c_crypt>("n2c-crypt"),
};
static_assert(std::size(option_map) == 91);

bool is_short(const option_row& row) {
  return row.name[1] == '\0';
}

// What getopt_long returns for a row: its letter, or its position counted from above every letter.
int code_of(const option_row& row) {
  return is_short(row) ? row.name[0] : 0x100 + static_cast<int>(&row - option_map);
}

// Shows the option's name alone: what follows it in the same word may be a password.
void report_bad_option(std::string_view word, bool lacks_argument) {
  const std::string_view name = word.starts_with("--") ? take_until(word, '=') : word.substr(0, 2);
  LOG_ERR("option '%.*s' %s; ignored", LOG_VIEW(name),
          lacks_argument ? "requires an argument" : "is not understood");
}

}  // namespace

int parse_cmd(int argc, char* const* argv, app_config& config) {
  config = {};

  // '-' leaves argv in its order; ':' keeps getopt quiet, as its own messages quote whole words.
  std::string short_options = "-:";
  std::vector<option> long_options;
  for (const option_row& row : option_map) {
    if (is_short(row)) {
      short_options.append(row.name).append(row.has_argument ? ":" : "");
    } else {
      long_options.push_back({.name = row.name,
                              .has_arg = row.has_argument ? required_argument : no_argument,
                              .val = code_of(row)});
    }
  }
  long_options.push_back({});

  optind = 0;  // Makes getopt forget an earlier command line.
  for (int reported = 0;;) {
    const int word = std::max(optind, 1);
    const int code = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) return 0;

    const auto* row = std::find_if(std::begin(option_map), std::end(option_map),
                                   [code](const option_row& r) { return code_of(r) == code; });
    if (row != std::end(option_map)) {
      row->apply(config, optarg);
    } else if ((code == '?' || code == ':') && word != reported) {
      report_bad_option(argv[word], code == ':');
      reported = word;
    }
  }
}

}  // namespace fxsipd
