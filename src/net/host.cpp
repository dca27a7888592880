#include "net/host.h"

#include <netdb.h>

#include <string>

namespace fxsipd {

std::optional<in_addr> host_address(std::string_view host, int* error) {
  const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_DGRAM};
  addrinfo* found = nullptr;
  if (const int code = getaddrinfo(std::string(host).c_str(), nullptr, &wanted, &found)) {
    if (error != nullptr) *error = code;
    return std::nullopt;
  }
  const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace fxsipd
