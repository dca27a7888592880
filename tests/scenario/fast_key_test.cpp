// The fast cipher's key is a setting: from the environment with --envcfg, otherwise from the store.
#include "cipher/fast_crypt.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

// Shows which of two sources supplies the cipher's key, and that a malformed key keeps the program
// from starting. The two well-formed keys differ, and the peer encodes and decodes under one of
// them, so a registration and a call that go through prove which key was taken. Settings and the
// peer's cipher are in place before the start, as the first datagram already depends on them.
const texts ONE_LINE = {"SIP_GROUP_NUM=1", "SIP_REGISTRAR=127.0.0.2", "SIP_CONTACT0_GROUP=0",
                        "SIP_CONTACT0_DIAL_DIGITS=1001"};
const std::string STORE_KEY = "00112233445566778899aabbccddeeff";
const std::string ENVIRONMENT_KEY = "FFEEDDCCBBAA99887766554433221100";

std::string key_setting(const std::string& key) {
  return std::string(FAST_CRYPT_KEY_SETTING) + "=" + key;
}

// The peer understands the fast cipher under this key alone.
void speak_fast(rig_peer& peer, const std::string& key) {
  const fast_crypt_key parsed = parse_fast_crypt_key(key).value();
  // Both functions capture by value: parsed is a local, and they are called after speak_fast has
  // returned.
  peer.encode = [=](const std::string& plain) {
    return fast_encrypt_datagram(plain, parsed).value();
  };
  peer.decode = [=](const std::string& came) {
    // A datagram that does not decrypt under this key is read as empty text, so a wrong key shows
    // up as a message that never came.
    return fast_decrypt_datagram(came, parsed).value_or("");
  };
}

using fast_key = scenario;

TEST_F(fast_key, comes_from_the_store_without_envcfg) {
  set_store({key_setting(STORE_KEY)});
  // The other key is a decoy here; had it been used, the peer could not read the registration.
  set_environment({key_setting(ENVIRONMENT_KEY)});
  speak_fast(server, STORE_KEY);
  start_registered({"--fast-crypt"});
  sip_leg call = call_out(phone);
  far_hang_up(phone, call);
}

TEST_F(fast_key, comes_from_the_environment_with_envcfg) {
  set_store({key_setting(STORE_KEY)});
  texts environment = ONE_LINE;
  environment.push_back(key_setting(ENVIRONMENT_KEY));
  set_environment(environment);
  speak_fast(server, ENVIRONMENT_KEY);
  ASSERT_TRUE(try_start({"--envcfg", "--fast-crypt"}));
  finish_registration();
  sip_leg call = call_out(phone);
  far_hang_up(phone, call);
}

struct malformed_case {
  const char* name;
  const char* value;
  bool in_environment;
};

using malformed_key = scenario_with<malformed_case>;

// The value is a secret, so the complaint names the setting only.
TEST_P(malformed_key, stops_the_start_without_being_shown) {
  const std::string setting = key_setting(GetParam().value);
  if (GetParam().in_environment) {
    texts environment = ONE_LINE;
    environment.push_back(setting);
    set_environment(environment);
  } else {
    set_store(ONE_LINE);
    set_store({setting});
  }
  // The option matches the place that holds the malformed value, so that the value is really read.
  EXPECT_FALSE(try_start({GetParam().in_environment ? "--envcfg" : "--syscfg", "--fast-crypt"}));
  EXPECT_TRUE(logged("SIP_FAST_CRYPT_KEY must be 32 hexadecimal digits")) << log;
  EXPECT_FALSE(logged(GetParam().value)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    , malformed_key,
    testing::Values(
        malformed_case{"short_in_store", "5e1d07a93c42b8f06d2e91c7a4b3f0", false},
        malformed_case{"not_hex_in_store", "5e1d07a93c42b8f06d2e91c7a4b3f0zq", false},
        malformed_case{"long_in_environment", "5e1d07a93c42b8f06d2e91c7a4b3f05811", true},
        malformed_case{"blank_in_environment", " 5e1d07a93c42b8f06d2e91c7a4b3f05", true}),
    case_name);

}  // namespace
}  // namespace fxsipd
