// The ET263 cipher: one of four keyless reorderings of the first bytes of a datagram.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// Enciphers and deciphers alike, covering at most `depth` bytes. Kind 2 reverses the bytes, 3 swaps
// neighbouring 16-bit units, 4 swaps neighbouring bytes, and any other kind reverses the 16-bit
// units. Nothing when `depth` is less than two units: the datagram stays as it is.
std::optional<std::string> et263_crypt(std::string_view datagram, int kind, int depth);

}  // namespace fxsipd
