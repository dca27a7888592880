// MD5 (RFC 1321), for the protocols that prescribe it: digest authentication and the relay's login.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace fxsipd {

using md5_digest = std::array<uint8_t, 16>;

// The digest of the pieces, one after the other.
md5_digest md5(std::initializer_list<std::string_view> pieces);

// The same as 32 lower-case hexadecimal digits.
std::string md5_hex(std::initializer_list<std::string_view> pieces);

// Two lower-case hexadecimal digits for each byte.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace fxsipd
