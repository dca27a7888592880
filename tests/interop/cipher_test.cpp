// Two daemons calling each other under each cipher, with a tap on the wire between them.
#include <netinet/ip.h>
#include <netinet/udp.h>

#include <cstring>
#include <set>

#include "cipher/avscrypt.h"
#include "cipher/et263_encrypt.h"
#include "cipher/fast_crypt.h"
#include "cipher/n2c_crypt.h"
#include "cipher/rc4.h"
#include "cipher/voscrypt.h"
#include "core/text.h"
#include "interop/interop.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

// Both keys contain a marker that check_health() looks for in the log, so a daemon that logs its
// key fails the test. FAST_KEY has 12 + 20 = 32 hex digits, which is 16 bytes.
const std::string RC4_KEY = SECRET + "rc4";
const std::string FAST_KEY = SECRET_HEX + "0123456789abcdef0123";

struct cipher_case {
  const char* name;
  texts options;
  std::optional<std::string> (*decipher)(std::string_view);
};

// RC4_KEY is copied into its row while this table is initialised, so it has to be defined above
// it. The constants in a decipher function must agree with the options in the same row, as 2 and
// 64 do for et263.
const cipher_case CIPHERS[] = {
    {"fast",
     {"--fast-crypt"},
     [](std::string_view d) { return fast_decrypt_datagram(d, *parse_fast_crypt_key(FAST_KEY)); }},
    {"rc4",
     {"--rc4-crypt", "--rc4-key", RC4_KEY},
     [](std::string_view d) { return rc4_crypt_datagram(d, RC4_KEY); }},
    {"et263",
     {"--et263-crypt", "--et263-crypt-type", "2", "--et263-crypt-dep", "64"},
     [](std::string_view d) { return et263_crypt(d, 2, 64); }},
    {"vos2000",
     {"--vos-crypt"},
     [](std::string_view d) {
       // The key is looked up by the sender's number, and a party built from that number has the
       // same password: 101 gives hush-101.
       return vos_decrypt(d, [](std::string_view id) { return party(to_int(id)).password; });
     }},
    {"avs", {"--avs-crypt"}, avs_decrypt},
    {"n2c", {"--n2c-crypt"}, n2c_decrypt},
};

// A raw socket gets a copy of every UDP datagram in the sandbox, headers included.
texts tapped(const unique_fd& tap, const party& one, const party& other) {
  texts payloads;
  // A wait of 0ms only drains what has already arrived, so this is called when the calls are over.
  while (const auto packet = loopback::receive(tap, 0ms)) {
    udphdr header{};
    std::memcpy(&header, &packet->data.at(sizeof(iphdr)), sizeof header);
    const std::string port = std::to_string(ntohs(header.dest));
    // Matching the destination port keeps SIP in both directions, 6010 and 6020 for parties 101
    // and 102, and drops audio and the rest. The payload begins after 20 bytes of IP header and 8
    // of UDP header.
    if (port == one.sip_port || port == other.sip_port) {
      payloads.push_back(packet->data.substr(sizeof(iphdr) + sizeof header));
    }
  }
  return payloads;
}

// The method or "SIP/2.0"; nothing unless the text begins with a SIP start line.
std::optional<std::string> first_word(std::string_view text) {
  std::string_view start_line = take_until(text, '\r');
  // A request line ends with the version and a status line begins with it, so "BYE sip:102@host
  // SIP/2.0" gives BYE and "SIP/2.0 200 OK" gives SIP/2.0.
  if (!start_line.starts_with("SIP/2.0 ") && !start_line.ends_with(" SIP/2.0")) return std::nullopt;
  return std::string(take_until(start_line, ' '));
}

class cipher : public interop, public testing::WithParamInterface<cipher_case> {
 protected:
  // VOS2000 enciphers with the password of the sender's number, so the receiver needs that too.
  static void start(device& line, const party& other) {
    texts options = GetParam().options;
    if (options.front() == "--vos-crypt") {
      options.insert(options.end(), {"--u2", other.number, "--p2", other.password});
    }
    options.emplace_back("--p2p");
    line.start(options, "SIP_FAST_CRYPT_KEY=" + FAST_KEY + "\n");
  }

  static std::string address_of(const party& p) { return p.number + "@127.0.0.1:" + p.sip_port; }
};

TEST_P(cipher, two_daemons_call_each_other) {
  // The tap has to be open before the daemons start, since a raw socket gets nothing that was sent
  // before it existed.
  const unique_fd tap(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP));
  ASSERT_TRUE(tap);
  device& one = add_device();
  device& other = add_device();
  start(one, other);
  start(other, one);
  one.expect_gateway();
  other.expect_gateway();

  connect(one, other, address_of(other));
  hang_up(one, other);
  connect(other, one, address_of(one));
  hang_up(one, other);

  std::set<std::string> seen;
  for (const std::string& datagram : tapped(tap, one, other)) {
    EXPECT_FALSE(first_word(datagram)) << "this went out plain: " << datagram;
    // A datagram that does not decipher to SIP counts as "rubbish" and spoils the equality below,
    // as does a kind of message that never came.
    seen.insert(first_word(GetParam().decipher(datagram).value_or("")).value_or("rubbish"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ACK", "BYE", "INVITE", "SIP/2.0"}));
}

INSTANTIATE_TEST_SUITE_P(each, cipher, testing::ValuesIn(CIPHERS),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace fxsipd
