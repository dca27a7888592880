#include "media/codec_preference.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace fxsipd {
namespace {

// Codecs are matched by name, and SDP takes its payload types from `mg_map`: the 0 of "alaw" here
// never reaches a peer.
const std::array<media_fmt, 7> builtin_codecs = {{
    // name, pt, bitrate, clock_rate, frame_bytes, samples_per_frame, frames_per_packet, frame_ms
    {"ulaw", 0, 65536, 8000, 8, 8, 20, 1},
    {"alaw", 0, 65536, 8000, 8, 8, 20, 1},
    {"g7231", 4, 6554, 8000, 24, 240, 1, 30},
    {"g729", 18, 8192, 8000, 10, 80, 2, 10},
    {"g729a", 18, 8192, 8000, 10, 80, 2, 10},
    {"g729ab", 18, 8192, 8000, 10, 80, 2, 10},
    {"gsm", 3, 13200, 8000, 33, 160, 1, 20},
}};

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_name_char(char c) {
  return (to_lower(c) >= 'a' && to_lower(c) <= 'z') || is_digit(c) || c == '_' || c == '-' ||
         c == '!';
}

std::string_view take_while(std::string_view& rest, bool (*wanted)(char)) {
  const std::string_view taken(rest.begin(), std::find_if_not(rest.begin(), rest.end(), wanted));
  rest.remove_prefix(taken.size());
  return taken;
}

// Empty at the end of the list, and at a character that belongs to no name or separator.
std::string_view take_name(std::string_view& rest) {
  take_while(rest, is_space);
  const std::string_view name = take_while(rest, is_name_char);
  take_while(rest, is_space);
  if (rest.starts_with(',') || rest.starts_with(':')) rest.remove_prefix(1);
  return name;
}

const media_fmt* find_codec(std::span<const media_fmt> codecs, std::string_view name) {
  const auto at = std::find_if(codecs.begin(), codecs.end(),
                               [&](const media_fmt& codec) { return codec.name == name; });
  return at == codecs.end() ? nullptr : &*at;
}

}  // namespace

device_info build_mg_info(int account, std::string_view device_name, const config_lookup& getcfg) {
  device_info device{.kind = "audio", .name = std::string(device_name)};
  const auto preference = getcfg(concat({"P", std::to_string(account), "_AUDIO_CODEC_PREFERENCE"}));
  if (!preference) {
    device.fmts.assign(builtin_codecs.begin(), builtin_codecs.end());
    return device;
  }
  std::string_view rest = *preference;
  for (auto name = take_name(rest); !name.empty(); name = take_name(rest)) {
    const media_fmt* codec = find_codec(builtin_codecs, name);
    if (codec != nullptr && find_codec(device.fmts, name) == nullptr) device.fmts.push_back(*codec);
  }
  return device;
}

}  // namespace fxsipd
