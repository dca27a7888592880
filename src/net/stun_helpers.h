// What a STUN tool needs beside the messages: server names, the local interfaces and short-term
// credentials. The daemon's own Binding Request uses none of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/stun.h"

namespace fxsipd {

uint32_t stunRand();
int64_t stunGetSystemTimeSecs();

// "host" or "host:port", by a blocking lookup. A port must be from 1024 to 65534; one that is not a
// number stands for the default. A host that does not resolve leaves 127.0.0.1 in `out`.
bool stunParseHostName(std::string_view text, stun_address& out, uint16_t default_port);

// The same with the STUN port as the default; a failure leaves the port 0xFFFF.
bool stunParseServerName(std::string_view text, stun_address& out);

// At most `capacity` IPv4 addresses of this host, in host order, without those of 127.0.0.0/8.
std::vector<uint32_t> stunFindLocalInterfaces(size_t capacity);

// Both are made from the fixed text of `stunComputeHmac`, so they keep nobody out.
std::string stunCreateUserName(const stun_address& source);
std::string stunCreatePassword();

struct stun_credentials {
  std::string username;
  std::string password;
};
stun_credentials stunGetUserNameAndPassword(const stun_address& source);

}  // namespace fxsipd
