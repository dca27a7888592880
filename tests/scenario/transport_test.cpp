// What happens to a datagram between the socket and the parser: ciphers and the spam filter.
#include "cipher/avscrypt.h"
#include "cipher/et263_encrypt.h"
#include "cipher/fast_crypt.h"
#include "cipher/n2c_crypt.h"
#include "cipher/rc4.h"
#include "cipher/voscrypt.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using transport = scenario;
using transform = std::optional<std::string> (*)(std::string_view);

struct cipher {
  transform encode, decode;
};

fast_crypt_key fast_key() {
  return parse_fast_crypt_key(FAST_CRYPT_DEFAULT_KEY).value();
}

std::optional<std::string> password_of(std::string_view number) {
  return number == OWN_NUMBER ? std::optional(std::string(OWN_PASSWORD)) : std::nullopt;
}

constexpr transform rc4_both = [](std::string_view d) { return rc4_crypt_datagram(d, "key"); };
constexpr transform et263_both = [](std::string_view d) { return et263_crypt(d, 1, 40); };

constexpr cipher FAST = {[](std::string_view d) { return fast_encrypt_datagram(d, fast_key()); },
                         [](std::string_view d) { return fast_decrypt_datagram(d, fast_key()); }};
constexpr cipher RC4 = {rc4_both, rc4_both};
constexpr cipher ET263 = {et263_both, et263_both};
constexpr cipher VOS = {[](std::string_view d) { return vos_encrypt(d, OWN_NUMBER, password_of); },
                        [](std::string_view d) { return vos_decrypt(d, password_of); }};
constexpr cipher AVS = {avs_encrypt, avs_decrypt};
constexpr cipher N2C = {n2c_encrypt, n2c_decrypt};

struct cipher_case {
  const char* name;
  texts options;
  cipher sends, receives;  // As the daemon does.
};

// With every pair of neighbours in either order of preference.
const cipher_case cipher_cases[] = {
    {"fast", {"--fast-crypt"}, FAST, FAST},
    {"rc4", {"--rc4-crypt"}, RC4, RC4},
    {"n2c", {"--n2c-crypt"}, N2C, N2C},
    {"fast_rc4", {"--fast-crypt", "--rc4-crypt"}, FAST, RC4},
    {"rc4_et263", {"--rc4-crypt", "--et263-crypt"}, RC4, ET263},
    {"rc4_n2c", {"--rc4-crypt", "--n2c-crypt"}, RC4, N2C},
    {"et263_vos", {"--et263-crypt", "--vos-crypt"}, ET263, ET263},
    {"vos_avs", {"--vos-crypt", "--avs-crypt"}, VOS, VOS},
    {"avs_n2c", {"--avs-crypt", "--n2c-crypt"}, AVS, AVS},
};

// The peer understands nothing but the one cipher.
void speak(rig_peer& peer, transform encode, transform decode) {
  peer.encode = [=](const std::string& plain) { return encode(plain).value(); };
  peer.decode = [=](const std::string& came) { return decode(came).value_or(""); };
}

using enciphered = scenario_with<cipher_case>;

TEST_P(enciphered, calls_work_both_ways) {
  speak(server, GetParam().receives.encode, GetParam().sends.decode);
  texts options = GetParam().options;
  options.insert(options.end(), {"--rc4-key", "key"});
  start_registered(options);

  sip_leg out = dial(phone);
  EXPECT_EQ(server.await("INVITE").text, out.invite.text);
  server.send(out.reply(200, {.body = out.sdp()}));
  out.expect_each({"ACK", "ACK"});
  hang_up(phone, out);

  sip_leg in = call_in(phone);
  far_hang_up(phone, in);
}

INSTANTIATE_TEST_SUITE_P(, enciphered, testing::ValuesIn(cipher_cases), case_name);

TEST_F(transport, fast_cipher_names_the_device_and_drops_broken_blocks) {
  set_store({"MAC0%-=02-00-00-00-00-01"});
  speak(server, FAST.encode, FAST.decode);
  start_registered({"--fast-crypt"});
  sip_leg call = call_out(phone);
  EXPECT_EQ(call.invite.header("MAC"), "02-00-00-00-00-01");
  phone.send(":hold");
  EXPECT_EQ(call.accept("INVITE").header("MAC"), "02-00-00-00-00-01");

  server.encode = [](const std::string& plain) { return FAST.encode(plain).value() + "x"; };
  call.request("BYE");
  call.expect_nothing();
  EXPECT_TRUE(logged("fast_decrypt() error: len="));

  speak(server, FAST.encode, FAST.decode);
  far_hang_up(phone, call);
}

TEST_F(transport, rubbish_and_strays_leave_a_call_alone) {
  start_registered();
  sip_leg call = call_out(phone);
  for (const std::string& datagram :
       {std::string(), std::string("\r\n\r\n"), std::string(65507, 'x'), std::string(20, '\0'),
        std::string("SIP/2.0 200 OK\r\n\r\n"), std::string("ACK sip:1001@h SIP/2.0\r\n\r\n"),
        server.make_reply(call.invite, 486, {{"CSeq: 99 INVITE"}}).text}) {
    server.send({datagram});
  }
  phone.expect_nothing();
  far_hang_up(phone, call);
}

struct spam_case {
  const char* name;
  bool filtered;
};

using spam = scenario_with<spam_case>;

TEST_P(spam, is_dropped_only_with_the_option) {
  const bool filtered = GetParam().filtered;
  start_registered(filtered ? texts{"--spam"} : texts{});
  const sip_parts nuisance = {{"User-Agent: RTC/1.2", "Server: SJLabs-SJPhone/1.0"}};

  sip_leg refused = dial(phone);
  const sip_text busy = server.make_reply(refused.invite, 486, nuisance);
  server.send({"SIP/2.0 486 do NOT disturb" + busy.text.substr(busy.start_line().size())});
  EXPECT_EQ(server.take("ACK").empty(), filtered);
  server.send(busy);  // The same sender with the usual phrase.
  refused.expect("ACK");
  phone.send("hu");

  sip_leg call = call_out(phone);
  call.request("BYE", {{"User-Agent: RTC/1.2"}});
  EXPECT_EQ(server.take("200 BYE").empty(), filtered);
  if (filtered) far_hang_up(phone, call);
}

INSTANTIATE_TEST_SUITE_P(, spam, testing::Values(spam_case{"on", true}, spam_case{"off", false}),
                         case_name);

}  // namespace
}  // namespace fxsipd
