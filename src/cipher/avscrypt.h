// The AVS cipher: a datagram and its length, XORed with one row of a built-in table and with a
// factor. Row and factor are drawn for each datagram and travel in front of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// Nothing for a datagram that is empty or too long for the header: it then goes out plain.
std::optional<std::string> avs_encrypt(std::string_view datagram);

// Nothing when the length in the header is wrong: the datagram goes on as received.
std::optional<std::string> avs_decrypt(std::string_view datagram);

// Whether avs_decrypt would accept `packet`, from its header alone.
bool check_packet(std::string_view packet);

}  // namespace fxsipd
