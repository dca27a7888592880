// The fast cipher: XTEA with 8 cycles, block by block, over a datagram padded with leading blanks.
//
// All six ciphers of this folder have one shape and keep no state: a datagram and the cipher's
// settings go in, and the new datagram comes out, or nothing when the cipher does not apply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fxsipd {

using fast_crypt_key = std::array<uint32_t, 4>;

// The setting that holds the key, and its value when it is not set.
inline constexpr char FAST_CRYPT_KEY_SETTING[] = "SIP_FAST_CRYPT_KEY";
inline constexpr char FAST_CRYPT_DEFAULT_KEY[] = "5e1d07a93c42b8f06d2e91c7a4b3f058";

// Nothing unless `text` is exactly 32 hexadecimal digits.
std::optional<fast_crypt_key> parse_fast_crypt_key(std::string_view text);

// Pads and enciphers. Nothing for a datagram of 2 bytes or fewer, which this cipher leaves alone.
std::optional<std::string> fast_encrypt_datagram(std::string_view datagram,
                                                 const fast_crypt_key& key);

// Deciphers and removes the padding. A datagram shorter than one block is plain and comes back as
// it is. Nothing for any other that is not whole blocks: the caller drops it.
std::optional<std::string> fast_decrypt_datagram(std::string_view datagram,
                                                 const fast_crypt_key& key);

// The layers beneath.

inline constexpr int FAST_CRYPT_KEY_KIND = 4;
inline constexpr unsigned FAST_CRYPT_CYCLES = 8;
using xtea_block = std::array<uint32_t, 2>;

// Takes four words, least significant byte first. Any other kind of key leaves `key` alone.
void set_crypto_key(fast_crypt_key& key, std::span<const uint8_t, 16> bytes, int kind);

xtea_block encipher_new(xtea_block block, const fast_crypt_key& key, unsigned cycles);
xtea_block decipher_new(xtea_block block, const fast_crypt_key& key, unsigned cycles);

// In place. False, with nothing changed, when the size is not a multiple of 8.
bool fast_encrypt(std::span<char> data, const fast_crypt_key& key);
bool fast_decrypt(std::span<char> data, const fast_crypt_key& key);

}  // namespace fxsipd
