// The expected bytes come from RFC 6229 or from a separate calculation (expected_bytes.py beside
// this file), never from this code. They also pin the AVS table and the N2C maps, which gateways in
// the field have to share.
#include <gtest/gtest.h>

#include <set>

#include "cipher/avscrypt.h"
#include "cipher/et263_encrypt.h"
#include "cipher/fast_crypt.h"
#include "cipher/n2c_crypt.h"
#include "cipher/rc4.h"
#include "cipher/voscrypt.h"
#include "core/random.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;

const std::string request = "OPTIONS sip:a SIP/2.0\r\n";

std::string from_hex(const std::string& digits) {
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

fast_crypt_key default_key() {
  return parse_fast_crypt_key(FAST_CRYPT_DEFAULT_KEY).value();
}

TEST(fast_cipher, pads_to_whole_blocks_and_back) {
  const struct {
    std::string text, packet;
  } cases[] = {
      {"\r\n\0"s, "b1b88ec9f7dd2206"},
      {"INVITE", "dfd65444f30ff879"},
      {"OPTIONS", "9bd699cfac8595ae0d65ceea60ee4ddf"},
      {"SIP/2.0 200 OK\r\n", "28c7b64585a61f45ffbc7cd759d7fc32981f5d6efb898b52"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fast_encrypt_datagram(c.text, default_key()), from_hex(c.packet));
    EXPECT_EQ(fast_decrypt_datagram(from_hex(c.packet), default_key()), c.text);
  }
}

TEST(fast_cipher, short_datagrams_are_plain_and_broken_blocks_are_refused) {
  EXPECT_FALSE(fast_encrypt_datagram("\r\n", default_key()));
  EXPECT_EQ(fast_decrypt_datagram(" plain\0"s, default_key()), " plain\0"s);
  EXPECT_FALSE(fast_decrypt_datagram("twelve bytes", default_key()));
  const std::string only_blanks = from_hex("9bd699cfac8595ae");
  EXPECT_EQ(fast_decrypt_datagram(only_blanks, default_key()), "");
}

TEST(fast_cipher, the_key_is_exactly_32_hexadecimal_digits) {
  const std::string start = "000102030405060708090a0B0c0D0e";
  fast_crypt_key key = parse_fast_crypt_key(start + "Ff").value();
  set_crypto_key(key, std::array<uint8_t, 16>{}, FAST_CRYPT_KEY_KIND + 1);
  EXPECT_EQ(fast_encrypt_datagram("INVITE", key), from_hex("2e83450b36053964"));
  for (const char* end : {"", "f", "fff", "fg", " f", "-1", "+1", "0x"}) {
    EXPECT_FALSE(parse_fast_crypt_key(start + end)) << end;
  }
}

TEST(rc4_cipher, gives_the_key_streams_of_rfc_6229) {
  std::string stream(4112, '\0');
  rc4_state state = rc4_setup(from_hex("0102030405"));
  rc4_crypt(state, std::span(stream).first(7));
  rc4_crypt(state, std::span(stream).subspan(7));
  EXPECT_EQ(stream.substr(0, 16), from_hex("b2396305f03dc027ccc3524a0a1118a8"));
  EXPECT_EQ(stream.substr(256, 16), from_hex("1cfcf62b03eddb641d77dfcf7f8d8c93"));
  EXPECT_EQ(stream.substr(4096), from_hex("ff25b58995996707e51fbdf08b34d875"));
  EXPECT_EQ(rc4_crypt_datagram(std::string(16, '\0'), from_hex("833222772a")),
            from_hex("80ad97bdc973df8a2e879e92a497efda"));
}

TEST(rc4_cipher, an_empty_key_still_enciphers) {
  EXPECT_EQ(rc4_crypt_datagram(std::string(8, '\0'), ""), from_hex("de188941a3375d3a"));
}

std::optional<std::string> password_of(std::string_view id) {
  if (id == "1001" || id.empty()) return "secret";
  return std::nullopt;
}

const std::string vos_payload = "a2668655cdea858641a2cbe692c6a67efd1840ccb3fece";

TEST(vos_cipher, names_the_account_and_uses_its_password) {
  const std::string packet = from_hex("4b5300000001001d000431303031" + vos_payload);
  EXPECT_EQ(vos_encrypt(request, "1001", password_of), packet);
  EXPECT_EQ(vos_decrypt(packet, password_of), request);
  // Reserve, algorithm and identifier type are not checked.
  EXPECT_EQ(vos_decrypt(from_hex("4b53ffffffff001dff0431303031" + vos_payload), password_of),
            request);
  EXPECT_FALSE(vos_encrypt(request, "1002", password_of));
  EXPECT_FALSE(vos_encrypt(request, "", password_of));
}

TEST(vos_cipher, refuses_what_does_not_add_up) {
  for (const std::string& packet : {
           "4b530000000100"s,                             // Less than a header.
           "4b53000000010000"s,                           // No identifier type.
           "4b5300000001000100"s,                         // No identifier length.
           "4b53000000010006000531303031"s,               // An identifier beyond the end.
           "4b5400000001001d000431303031" + vos_payload,  // Another protocol.
           "4b5300000001001c000431303031" + vos_payload,  // A length too small,
           "4b5300000001001e000431303031" + vos_payload,  // and too large.
           "4b5300000001001d000431303032" + vos_payload,  // Nobody's number.
           "4b530000000100190000" + vos_payload,          // No number.
       }) {
    EXPECT_FALSE(vos_decrypt(from_hex(packet), password_of)) << packet;
  }
}

TEST(et263_cipher, reorders_whole_steps_within_the_depth) {
  const struct {
    int kind, depth;
    const char *text, *packet;
  } cases[] = {
      {1, 8, "12345678ab", "78563412ab"},
      {2, 8, "12345678ab", "87654321ab"},
      {3, 8, "12345678ab", "34127856ab"},
      {4, 8, "12345678ab", "21436587ab"},
      {0, 11, "12345678abcd", "78563412abcd"},
      {7, 40, "12345678abc", "78563412abc"},
      {2, 5, "12345678", "43215678"},
      {1, 40, "123", "123"},
      {3, 40, "123", "123"},
      {2, 40, "123", "213"},
      {4, 2, "1234", "2134"},
      {2, 40, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(et263_crypt(c.text, c.kind, c.depth), c.packet);
    EXPECT_EQ(et263_crypt(c.packet, c.kind, c.depth), c.text);
  }
  EXPECT_FALSE(et263_crypt(request, 1, 3));
  EXPECT_FALSE(et263_crypt(request, 4, 1));
  EXPECT_FALSE(et263_crypt(request, 2, -40));
}

TEST(avs_cipher, scrambles_with_the_row_and_factor_that_it_draws) {
  const std::string last_row = from_hex("ffa5597fe7b78fece4c9104b7bd2bc2f81f70a2df8c8e98b9b8a49");
  random_use([](std::span<uint8_t> out) {
    out.front() = 0xff;
    out.back() = 0xa5;
  });
  EXPECT_EQ(avs_encrypt(request), last_row);
  random_use(nullptr);
  EXPECT_EQ(avs_decrypt(last_row), request);
  EXPECT_EQ(avs_decrypt(from_hex("00008e7e2ae41ce1cc9a0e194cc84f0d3685dd2c359b7a86b3d957")),
            request);

  std::set<std::string> packets;
  for (int i = 0; i < 8; ++i) packets.insert(avs_encrypt(request).value());
  EXPECT_GT(packets.size(), 1u);
}

TEST(avs_cipher, refuses_a_wrong_length) {
  const std::string packet = avs_encrypt(request).value();
  const std::string header_stating_four = from_hex("00008e61");
  for (const std::string& bad :
       {request, packet + "x", packet.substr(0, 10), header_stating_four, "x"s, ""s}) {
    EXPECT_FALSE(avs_decrypt(bad));
  }
}

TEST(n2c_cipher, maps_every_byte_behind_tag_and_length) {
  const struct {
    std::string text, packet;
  } cases[] = {
      {request, "0001001770930340700d30f29e929b141ff2304093206df08e821c"},
      {from_hex("007f80feff"), "0001000537056cbb73"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(n2c_encrypt(c.text), from_hex(c.packet));
    EXPECT_EQ(n2c_decrypt(from_hex(c.packet)), c.text);
  }
  for (const char* bad :
       {"0002000537056cbb73", "0001000437056cbb73", "0001000637056cbb73", "0001000437056cbb", ""}) {
    EXPECT_FALSE(n2c_decrypt(from_hex(bad))) << bad;
  }
}

TEST(n2c_cipher, the_maps_of_every_mode_undo_each_other) {
  for (const int mode : {1, 2, 3}) {
    const n2c_maps maps = init_security_map(mode).value();
    for (unsigned byte = 0; byte < 256; ++byte) {
      ASSERT_EQ(maps.DecodeMapTable[maps.EncodeMapTable[byte]], byte) << mode;
    }
  }
  EXPECT_EQ(n2c_map_encrypt(init_security_map(2).value(), from_hex("000ffe")),
            from_hex("00010003fff001"));
  EXPECT_FALSE(init_security_map(4));
}

TEST(n2c_cipher, dump_prints_unpadded_hexadecimal) {
  testing::internal::CaptureStdout();
  dump(from_hex("000aff"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 a ff \n");
}

TEST(cipher_headers, a_datagram_that_the_length_field_cannot_state_is_refused) {
  const auto sized = [](size_t size) { return std::string(size, 'x'); };
  EXPECT_EQ(vos_decrypt(vos_encrypt(sized(65529), "1001", password_of).value(), password_of),
            sized(65529));
  EXPECT_FALSE(vos_encrypt(sized(65530), "1001", password_of));
  EXPECT_EQ(avs_decrypt(avs_encrypt(sized(65531)).value()), sized(65531));
  EXPECT_FALSE(avs_encrypt(sized(65532)));
  EXPECT_EQ(n2c_decrypt(n2c_encrypt(sized(65535)).value()), sized(65535));
  EXPECT_FALSE(n2c_encrypt(sized(65536)));
  EXPECT_FALSE(avs_encrypt(""));
  EXPECT_FALSE(n2c_encrypt(""));
}

}  // namespace
}  // namespace fxsipd
