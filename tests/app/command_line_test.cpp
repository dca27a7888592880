#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/options.h"
#include "core/text.h"

namespace fxsipd {
namespace {

// `line` is split at every blank, so two blanks in a row give an empty word.
app_config parse(std::string_view line, app_config config = {}) {
  std::vector<std::string> words{"fxsipd"};
  while (!line.empty()) words.emplace_back(take_until(line, ' '));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  EXPECT_EQ(parse_cmd(static_cast<int>(words.size()), argv.data(), config), 0);
  return config;
}

struct global_case {
  const char* line;
  int* global;
  int by_default;
  int expected;
};

const global_case global_cases[] = {
    {"-r 0x10", &gi_disable_route_field, 0, 16},
    {"--oldui", &gi_old_ui, 0, 1},
    {"--newui", &gi_old_ui, 0, 2},
    {"--envcfg", &gi_syscfg_type, 0, 1},
    {"--syscfg", &gi_syscfg_type, 0, 2},
    {"--dtmf 96", &gi_dtmf_pt, 101, 96},
    {"--dtmf 96 --dtmf 95", &gi_dtmf_pt, 101, 101},
    {"--dtmf 96 --dtmf abc", &gi_dtmf_pt, 101, 101},
    {"--nowait", &gi_is_waiting, 1, 0},
    {"--spam", &gi_spam_filter, 0, 1},
    {"--mode 6", &gi_omode, 0, 6},
    {"--obddtmf 2", &gi_outband_dtmf_type, 0, 2},
    {"--pkey", &gi_pound_key_as_digit, 0, 1},
    {"--noalive", &gi_no_keepalive, 0, 1},
    {"--ptime 030", &gi_ptime, -1, 30},
    {"--pmode 2", &gi_pmode, 0, 2},
    {"--agent box", &gi_user_agent, 0, 1},
    {"--agent=", &gi_user_agent, 0, 0},
    {"--tos 0xb8", &gi_tos, 0, 184},
    {"--retrieve-disable --update-systime", &gi_update_system_time, 0, 1},
    {"--rereg-inval 1", &gi_register_retry_interval, 10, 1},
    {"--rereg-inval 5 --rereg-inval 0", &gi_register_retry_interval, 10, 10},
    {"--p2p", &gi_p2p, 0, 1},
    {"--vrb", &gi_virtual_rb_tone, 0, 1},
    {"--rc4-crypt", &gi_rc4_crypt, 0, 1},
    {"--no-ui", &gi_no_ui, 0, 1},
    {"--backup_svr", &gi_backup_svr, 0, 1},
    {"--ignore_contact", &gi_ignore_contact, 0, 1},
    {"--fast-crypt", &gi_fast_crypt, 0, 1},
    {"--mul-svr", &gi_mul_svr, 0, 1},
    {"--t38", &gi_t38, 0, 1},
    {"--dnssrv-enable", &gi_srv, 0, 1},
    {"--music-on-hold 0", &gi_lc_music_on_hold, 1, 0},
    {"--dispatch", &gi_dispatch, 0, 1},
    {"--reg_409_ignore", &gi_ignore_reg_409, 0, 1},
    {"--mul-num", &gi_mul_num, 0, 1},
    {"--alias-codec", &gi_alias_codec, 0, 1},
    {"--pending-lbc", &gi_pending_lbc, 0, 1},
    {"--df-line 3", &gi_default_line, 0, 3},
    {"--user-type 2", &gi_user_type, 0, 2},
    {"--login-logout", &gi_login_logout, 0, 1},
    {"--reg-mode 1", &gi_reg_mode, 0, 1},
    {"--exp-mode 1", &gi_exp_mode, 0, 1},
    {"--link-test", &gi_link_test, 0, 1},
    {"--et263-crypt", &gi_et263_crypt, 0, 1},
    {"--et263-crypt-type 3", &gi_et263_crypt_t, 1, 3},
    {"--et263-crypt-dep 64", &gi_et263_crypt_l, 40, 64},
    {"--vos-crypt", &gi_vos_crypt, 0, 1},
    {"--avs-crypt", &gi_avs_crypt, 0, 1},
    {"--dial-on-hold 0", &gi_dial_on_hold, 1, 0},
    {"--early-media", &gi_early_media, 0, 1},
    {"--n2c-crypt", &gi_n2c_crypt, 0, 1},
    {"--auto-idle 2500", &gi_auto_idle, 0, 2500},
};

class CommandLine : public testing::Test {
  void TearDown() override {
    for (const global_case& c : global_cases) *c.global = c.by_default;
    gi_reg_send_star = 0;
    gs_rc4_key.clear();
  }
};

TEST_F(CommandLine, EachSwitchSetsItsGlobalAndNoOther) {
  for (const global_case& c : global_cases) {
    parse(c.line);
    EXPECT_EQ(std::exchange(*c.global, c.by_default), c.expected) << c.line;
    for (const global_case& other : global_cases) {
      ASSERT_EQ(*other.global, other.by_default) << c.line << " against " << other.line;
    }
  }
}

TEST_F(CommandLine, OnlyPmodeOneRegistersWithAStar) {
  parse("--pmode 1");
  EXPECT_EQ(gi_reg_send_star, 1);
  parse("--pmode 1 --pmode 2");
  EXPECT_EQ(gi_reg_send_star, 0);
}

TEST_F(CommandLine, TextsGoToTheirFields) {
  const std::pair<std::string, std::optional<std::string> app_config::*> cases[] = {
      {"-s", &app_config::s_server},
      {"-x", &app_config::s_stun},
      {"-f", &app_config::s_forward_number},
      {"-t", &app_config::s_forward_type},
      {"-e", &app_config::s_expires},
      {"--ui", &app_config::s_ui},
      {"--mg", &app_config::s_mg},
      {"--lport", &app_config::s_lport},
      {"--proxy", &app_config::s_proxy},
      {"--domain", &app_config::s_domain},
      {"--obdproxy", &app_config::s_outbound_proxy},
      {"--mwi", &app_config::s_mwi},
      {"--portfwd", &app_config::s_portfwd},
      {"--agent", &app_config::s_agent},
      {"--subscribe-expiry", &app_config::s_sub_expires},
      {"--relay-server", &app_config::s_relay_servers},
      {"--relay-user", &app_config::s_relay_user},
      {"--relay-passwd", &app_config::s_relay_password},
  };
  for (const auto& [name, field] : cases) {
    EXPECT_EQ(parse("").*field, std::nullopt) << name;
    EXPECT_EQ(parse(name + " first " + name + " -last").*field, "-last") << name;
    EXPECT_EQ(parse(name + "  --spam").*field, "") << name;
  }

  const app_config config = parse("--relay-port 1080 --relay-encrypt --rc4-key k3y");
  EXPECT_EQ(config.i_relay_port, 1080);
  EXPECT_EQ(config.i_relay_encrypt, 1);
  EXPECT_EQ(config.i_relay_udp_ext1, 0);
  EXPECT_EQ(parse("--relay-udp-ext1").i_relay_udp_ext1, 1);
  EXPECT_EQ(gs_rc4_key, "k3y");
}

TEST_F(CommandLine, AnAccountHasFourNumbers) {
  const std::pair<std::string, size_t> cases[] = {
      {"-?", 0}, {"--?1", 0}, {"--?2", 1}, {"--?3", 2}, {"--?4", 3}};
  for (const auto& [pattern, given] : cases) {
    std::string line;
    for (const char letter : {'u', 'n', 'l', 'p'}) {
      line += std::string(pattern).replace(pattern.find('?'), 1, 1, letter) + ' ' + letter + ' ';
    }
    const app_config config = parse(line);
    for (size_t i = 0; i < app_config::MAX_NUMBERS; ++i) {
      EXPECT_EQ(config.s_number[i].value_or("absent"), i == given ? "u" : "absent") << line;
      EXPECT_EQ(config.s_display[i] + config.s_user[i] + config.s_password[i],
                i == given ? "nlp" : "")
          << line;
    }
  }
}

TEST_F(CommandLine, ASecondCommandLineStartsAfresh) {
  const app_config config = parse("-xstun --dom=example.org", parse("-s old --relay-port 9"));
  EXPECT_EQ(config.s_server, std::nullopt);
  EXPECT_EQ(config.i_relay_port, 0);
  EXPECT_EQ(config.s_stun, "stun");
  EXPECT_EQ(config.s_domain, "example.org");
}

TEST_F(CommandLine, BadOptionsAreSkippedAndReportedWithoutTheirValues) {
  testing::internal::CaptureStderr();
  const app_config config =
      parse("--pasword=QQ --pasword QQ -PQQ --relay=QQ --spam=QQ -s registrar --proxy");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "option '--pasword' is not understood; ignored\n"
            "option '--pasword' is not understood; ignored\n"
            "option '-P' is not understood; ignored\n"
            "option '--relay' is not understood; ignored\n"
            "option '--spam' is not understood; ignored\n"
            "option '--proxy' requires an argument; ignored\n");
  EXPECT_EQ(config.s_server, "registrar");
  EXPECT_EQ(config.s_proxy, std::nullopt);
  EXPECT_EQ(gi_spam_filter, 0);
}

}  // namespace
}  // namespace fxsipd
