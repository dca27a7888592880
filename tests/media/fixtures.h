// Packets written out by hand, so that the client and the stand-in cannot agree on a wrong format.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/address.h"
#include "media/mgproto.h"

namespace fxsipd {

using bytes = std::vector<uint8_t>;

// Pairs of hexadecimal digits; blanks are for the reader.
inline bytes hex(std::string text) {
  std::erase(text, ' ');
  bytes result;
  for (size_t i = 0; i < text.size(); i += 2) {
    result.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return result;
}

inline bytes join(std::initializer_list<bytes> pieces) {
  bytes result;
  for (const bytes& piece : pieces) result.insert(result.end(), piece.begin(), piece.end());
  return result;
}

inline bytes name_field(std::string name) {
  name.resize(32);
  return {name.begin(), name.end()};
}

inline const media_fmt ULAW = {"ulaw", 0, 65536, 8000, 8, 8, 20, 1};
inline const bytes ULAW_BYTES =
    join({name_field("ulaw"), hex("00 00000100 00 401f0000 0800 0800 1400 0100 00")});

// The channel that a call opens.
inline const channel_info NEW_CHANNEL = {
    .id = 1, .param_a = 1, .param_b = 3, .remote_rtcp = parse_sockaddr_in("192.0.2.1:5060")};
inline const bytes NEW_CHANNEL_BYTES =
    hex("01000000 01000000 03 000000000000 000000000000 000000000000 c0000201 13c4");

// A path that tests running side by side do not share.
inline std::string private_socket_path() {
  return "/tmp/fxsipd-mg-" + std::to_string(getpid());
}

inline ptrdiff_t open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

}  // namespace fxsipd
