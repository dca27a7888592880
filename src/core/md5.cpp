#include "core/md5.h"

#include <md5.h>

#include "core/text.h"

namespace fxsipd {

md5_digest md5(std::initializer_list<std::string_view> pieces) {
  MD5_CTX context;
  MD5Init(&context);
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) MD5Update(&context, bytes_of(piece).data(), piece.size());
  }
  md5_digest digest{};
  MD5Final(digest.data(), &context);
  return digest;
}

std::string md5_hex(std::initializer_list<std::string_view> pieces) {
  return to_hex(md5(pieces));
}

std::string to_hex(std::span<const uint8_t> bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace fxsipd
