// The telephone-event payloads of one key press (RFC 2833 section 3.5).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace fxsipd {

using rfc2833_payload = std::array<uint8_t, 4>;

struct rfc2833_event {
  uint8_t event = 0;
  int count = 0;  // Payloads written so far.
  uint8_t volume = 7;
};

// Nothing for a character other than a digit, '*' or '#'.
std::optional<rfc2833_event> rfc2833_create_event(char key);

// Writes the next of the event's five payloads and returns its duration; -1 after the last.
int rfc2833_fill_buffer(rfc2833_event& event, rfc2833_payload& out);

}  // namespace fxsipd
