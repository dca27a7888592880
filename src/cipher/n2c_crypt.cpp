// On the wire: the tag and the length of the payload, two bytes each, then the payload.
#include "cipher/n2c_crypt.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "cipher/header_field.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"

namespace fxsipd {
namespace {

using namespace header_field;

constexpr unsigned tag = 1;
constexpr size_t header_size = 4;
constexpr size_t min_received_size = 9;
constexpr uint32_t MapSize = 256;

// The maps are part of the wire format: builds with different multipliers do not understand each
// other.
constexpr uint32_t n2c_map_multiplier = 40503;

// Byte j maps to the value at `position(j)` among those not yet taken.
template <typename Position>
constexpr n2c_maps pick_and_remove(Position position) {
  std::array<uint8_t, MapSize> left{};
  std::iota(left.begin(), left.end(), uint8_t{0});
  n2c_maps maps;
  for (uint32_t j = 0; j < MapSize; ++j) {
    const uint32_t count = MapSize - j;
    const auto picked = left.begin() + position(j) % count;
    maps.EncodeMapTable[j] = *picked;
    maps.DecodeMapTable[*picked] = static_cast<uint8_t>(j);
    std::copy(picked + 1, left.begin() + count, picked);
  }
  return maps;
}

constexpr n2c_maps built_in_maps =
    pick_and_remove([](uint32_t j) { return (j + 1) * n2c_map_multiplier; });

void print_encode_map(const n2c_maps& maps) {
  constexpr uint32_t per_line = 6;
  std::string line;
  for (uint32_t j = 0; j < MapSize; ++j) {
    line += concat(
        {" Encode[", std::to_string(j), "]= ", std::to_string(maps.EncodeMapTable[j]), "      "});
    if ((j + 1) % per_line == 0 || j + 1 == MapSize) {
      LOG_OUT("%s", line.c_str());
      line.clear();
    }
  }
}

void append_mapped(std::string& out, std::string_view bytes,
                   const std::array<uint8_t, MapSize>& map) {
  out.reserve(out.size() + bytes.size());
  for (const uint8_t byte : bytes_of(bytes)) append8(out, map[byte]);
}

}  // namespace

std::optional<n2c_maps> init_security_map(int mode) {
  switch (mode) {
    case 1:
      return built_in_maps;
    case 2:
      return pick_and_remove([](uint32_t j) { return MapSize - 1 - j; });
    case 3: {
      const n2c_maps maps = pick_and_remove([](uint32_t) { return random_u32(); });
      print_encode_map(maps);
      return maps;
    }
    default:
      LOG_FMT("Unknown map mode %d", mode);
      return std::nullopt;
  }
}

std::optional<std::string> n2c_map_encrypt(const n2c_maps& maps, std::string_view datagram) {
  if (datagram.empty() || datagram.size() > MAX_LENGTH) return std::nullopt;
  std::string packet;
  append16(packet, tag);
  append16(packet, datagram.size());
  append_mapped(packet, datagram, maps.EncodeMapTable);
  return packet;
}

std::optional<std::string> n2c_map_decrypt(const n2c_maps& maps, std::string_view datagram) {
  if (datagram.size() < min_received_size || read16(datagram, 0) != tag ||
      read16(datagram, 2) != datagram.size() - header_size) {
    return std::nullopt;
  }
  std::string text;
  append_mapped(text, datagram.substr(header_size), maps.DecodeMapTable);
  return text;
}

std::optional<std::string> n2c_encrypt(std::string_view datagram) {
  std::optional<std::string> packet = n2c_map_encrypt(built_in_maps, datagram);
  if (!packet) LOG_FMT("Encode error: code: : %d", -1);
  return packet;
}

std::optional<std::string> n2c_decrypt(std::string_view datagram) {
  std::optional<std::string> text = n2c_map_decrypt(built_in_maps, datagram);
  if (!text) LOG_MSG("FUNCTION FAILED");
  return text;
}

void dump(std::string_view bytes) {
  std::string line;
  for (const uint8_t byte : bytes_of(bytes)) {
    std::array<char, 2> digits{};
    line.append(digits.data(), std::to_chars(digits.begin(), digits.end(), byte, 16).ptr) += ' ';
  }
  LOG_OUT("%s", line.c_str());
}

}  // namespace fxsipd
