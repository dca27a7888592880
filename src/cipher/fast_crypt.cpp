#include "cipher/fast_crypt.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace fxsipd {
namespace {

constexpr uint32_t delta = 0x9E3779B9;
constexpr size_t block_size = sizeof(xtea_block);

constexpr uint32_t mix(uint32_t v) {
  return ((v << 4) ^ (v >> 5)) + v;
}

bool each_block(std::span<char> data, const fast_crypt_key& key, decltype(encipher_new) transform) {
  if (data.size() % block_size != 0) return false;
  for (; !data.empty(); data = data.subspan(block_size)) {
    xtea_block block;
    std::memcpy(block.data(), data.data(), block_size);
    block = transform({ntohl(block[0]), ntohl(block[1])}, key, FAST_CRYPT_CYCLES);
    block = {htonl(block[0]), htonl(block[1])};
    std::memcpy(data.data(), block.data(), block_size);
  }
  return true;
}

}  // namespace

void set_crypto_key(fast_crypt_key& key, std::span<const uint8_t, 16> bytes, int kind) {
  if (kind != FAST_CRYPT_KEY_KIND) return;
  key = {};
  for (size_t i = 0; i < bytes.size(); ++i) key[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
}

std::optional<fast_crypt_key> parse_fast_crypt_key(std::string_view text) {
  std::array<uint8_t, 16> bytes{};
  if (text.size() != 2 * bytes.size()) return std::nullopt;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char* digits = &text[2 * i];
    if (std::from_chars(digits, digits + 2, bytes[i], 16).ptr != digits + 2) return std::nullopt;
  }
  fast_crypt_key key{};
  set_crypto_key(key, bytes, FAST_CRYPT_KEY_KIND);
  return key;
}

xtea_block encipher_new(xtea_block block, const fast_crypt_key& key, unsigned cycles) {
  auto [v0, v1] = block;
  for (uint32_t sum = 0; cycles > 0; --cycles) {
    v0 += mix(v1) ^ (sum + key[sum & 3]);
    sum += delta;
    v1 += mix(v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  return {v0, v1};
}

xtea_block decipher_new(xtea_block block, const fast_crypt_key& key, unsigned cycles) {
  auto [v0, v1] = block;
  for (uint32_t sum = delta * cycles; cycles > 0; --cycles) {
    v1 -= mix(v0) ^ (sum + key[(sum >> 11) & 3]);
    sum -= delta;
    v0 -= mix(v1) ^ (sum + key[sum & 3]);
  }
  return {v0, v1};
}

bool fast_encrypt(std::span<char> data, const fast_crypt_key& key) {
  return each_block(data, key, encipher_new);
}

bool fast_decrypt(std::span<char> data, const fast_crypt_key& key) {
  return each_block(data, key, decipher_new);
}

std::optional<std::string> fast_encrypt_datagram(std::string_view datagram,
                                                 const fast_crypt_key& key) {
  if (datagram.size() <= 2) return std::nullopt;
  const size_t pad = block_size - (datagram.size() + 1) % block_size;
  std::string packet;
  packet.reserve(pad + datagram.size() + 1);
  packet.append(pad, ' ').append(datagram).push_back('\0');
  fast_encrypt(packet, key);
  return packet;
}

std::optional<std::string> fast_decrypt_datagram(std::string_view datagram,
                                                 const fast_crypt_key& key) {
  std::string text(datagram);
  if (text.size() < block_size) return text;
  if (!fast_decrypt(text, key)) return std::nullopt;
  text.erase(0, text.find_first_not_of(' '));
  if (text.ends_with('\0')) text.pop_back();
  return text;
}

}  // namespace fxsipd
