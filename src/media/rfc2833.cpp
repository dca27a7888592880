#include "media/rfc2833.h"

#include <algorithm>
#include <string_view>

namespace fxsipd {
namespace {

constexpr std::string_view KEYS = "0123456789*#";  // By event code (RFC 2833 section 3.10).
constexpr int PACKET_DURATION = 160;               // 20 ms at 8000 Hz.
constexpr int PACKETS_PER_KEY = 3;
constexpr int END_REPEATS = 2;  // The last packet goes out three times (section 3.6).
constexpr int END_BIT = 0x80;
constexpr int VOLUME_MASK = 0x3f;

}  // namespace

std::optional<rfc2833_event> rfc2833_create_event(char key) {
  const size_t code = KEYS.find(key);
  if (code == std::string_view::npos) return std::nullopt;
  return rfc2833_event{.event = static_cast<uint8_t>(code)};
}

int rfc2833_fill_buffer(rfc2833_event& event, rfc2833_payload& out) {
  if (event.count >= PACKETS_PER_KEY + END_REPEATS) return -1;
  const int packet = std::min(++event.count, PACKETS_PER_KEY);
  const int duration = packet * PACKET_DURATION;
  const int end = packet == PACKETS_PER_KEY ? END_BIT : 0;
  out = {event.event, static_cast<uint8_t>(end | (event.volume & VOLUME_MASK)),
         static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
  return duration;
}

}  // namespace fxsipd
