// On the wire: the row (SCNo) and the factor in clear, then, scrambled, the length of the whole
// packet in two bytes and the datagram.
#include "cipher/avscrypt.h"

#include <array>

#include "cipher/header_field.h"
#include "core/log.h"
#include "core/random.h"

namespace fxsipd {
namespace {

using namespace header_field;

constexpr size_t clear_size = 2;
constexpr size_t header_size = 4;
constexpr size_t row_size = 16;

// The table is part of the wire format: builds with different seeds do not understand each other.
constexpr uint32_t avs_table_seed = 0x6A09E667;

// The top bytes of a 32-bit xorshift sequence.
constexpr auto Secret_Data = [] {
  std::array<uint8_t, 256 * row_size> table{};
  uint32_t state = avs_table_seed;
  for (uint8_t& entry : table) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    entry = static_cast<uint8_t>(state >> 24);
  }
  return table;
}();

// Scrambles, or unscrambles, with the row and factor that the packet begins with.
std::string WRNX_Secret(std::string packet) {
  const size_t row = read8(packet, 0) * row_size;
  const char factor = packet[1];
  for (size_t i = clear_size; i < packet.size(); ++i) {
    const uint8_t secret = Secret_Data[row + (i - clear_size) % row_size];
    packet[i] = static_cast<char>(packet[i] ^ secret ^ factor);
  }
  return packet;
}

unsigned stated_length(std::string_view packet) {
  return read16(WRNX_Secret(std::string(packet.substr(0, header_size))), clear_size);
}

std::optional<std::string> WRNX_DeSecret(std::string_view packet) {
  if (packet.size() > header_size) {
    LOG_FMT("SCNo=%u Factor=%u raw_len=%u len=%zu", read8(packet, 0), read8(packet, 1),
            stated_length(packet), packet.size());
  }
  if (!check_packet(packet)) return std::nullopt;
  return WRNX_Secret(std::string(packet));
}

}  // namespace

bool check_packet(std::string_view packet) {
  return packet.size() > header_size && stated_length(packet) == packet.size();
}

std::optional<std::string> avs_encrypt(std::string_view datagram) {
  const size_t length = header_size + datagram.size();
  if (datagram.empty() || length > MAX_LENGTH) return std::nullopt;
  std::array<uint8_t, clear_size> drawn{};
  random_bytes(drawn);
  const auto [SCNo, Factor] = drawn;
  LOG_FMT("SCNo=%d Factor=%d", SCNo, Factor);

  std::string packet;
  packet.reserve(length);
  append8(packet, SCNo);
  append8(packet, Factor);
  append16(packet, length);
  packet += datagram;
  return WRNX_Secret(std::move(packet));
}

std::optional<std::string> avs_decrypt(std::string_view datagram) {
  std::optional<std::string> text = WRNX_DeSecret(datagram);
  if (text) text->erase(0, header_size);
  return text;
}

}  // namespace fxsipd
