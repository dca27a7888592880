// The operating system's own name lookup. It blocks for as long as it likes, so it is for start-up;
// the running daemon uses the resolver of resolv.h.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string_view>

namespace fxsipd {

// The first IPv4 address of a name or of a dotted text. When there is none, `error` gets the
// lookup's EAI_ code.
std::optional<in_addr> host_address(std::string_view host, int* error = nullptr);

}  // namespace fxsipd
