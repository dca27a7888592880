// The records that the daemon and the media gateway exchange, and their wire format
// (docs/gateway-protocol.md). All of them are values.
//
// An encoder returns the number of bytes it wrote and a decoder the number it used, or -1.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fxsipd {

// The first byte of a request. Its reply carries the next higher number.
enum mg_msg_type : uint8_t {
  MG_MSG_HELLO = 1,
  MG_MSG_OPEN_CHANNEL = 3,
  MG_MSG_SET_CHANNEL_INFO = 5,
  MG_MSG_SET_CHANNEL_ENABLE = 7,
  MG_MSG_CLOSE_CHANNEL = 9,
  MG_MSG_SEND_EVENT = 13,
  MG_MSG_SET_SESSION_ATTR = 15,
};

enum mg_channel_mode : uint8_t { MG_CHANNEL_OFF = 0, MG_CHANNEL_ON = 1, MG_CHANNEL_CONF = 2 };

inline constexpr uint8_t MG_EVENT_DTMF = 6;
inline constexpr uint8_t MG_PT_BY_NAME = 255;

inline constexpr size_t MG_MAX_DEVICES = 16;
inline constexpr size_t MG_MAX_FORMATS = 16;
inline constexpr size_t MG_SIN_SIZE = 6;

// A codec, or under the names "rfc2833" and "t38fax" the parameters of those. The second meaning of
// each field is that for T.38.
struct media_fmt {
  std::string name;                // Cut to 32 characters on the wire.
  uint8_t pt = 0;                  // RTP payload type; fax version.
  uint32_t bitrate = 0;            // Flag word.
  uint32_t clock_rate = 0;         // Rate management.
  uint16_t frame_bytes = 0;        // Maximum buffer.
  uint16_t samples_per_frame = 0;  // Maximum datagram.
  uint16_t frames_per_packet = 0;  // Error correction.
  uint16_t frame_ms = 0;

  bool operator==(const media_fmt&) const = default;
};

struct channel_info {
  uint32_t id = 0;
  uint32_t param_a = 0;  // 1 in every request of the user agent.
  uint8_t param_b = 0;   // 3 for audio and T.38, 0 for the RFC 2833 update.
  std::optional<sockaddr_in> local_rtp;
  std::optional<sockaddr_in> local_rtcp;
  std::optional<sockaddr_in> remote_rtp;
  std::optional<sockaddr_in> remote_rtcp;
  std::optional<media_fmt> fmt;
};

struct device_info {
  std::string kind;  // "audio", "video", "input" or "data".
  std::string name;
  std::vector<media_fmt> fmts;
};

struct media_gateway_info {
  std::string name;
  uint16_t value = 0;  // Only carried. On the wire its high byte is the number of devices.
  std::vector<device_info> devices;
};

// A format without a name cannot be encoded.
int encode_media_fmt(const media_fmt& fmt, std::span<uint8_t> out);
int decode_media_fmt(std::span<const uint8_t> in, media_fmt& fmt);

// Six zero bytes stand for no address. False when the address is not IPv4.
bool encode_sin(const std::optional<sockaddr_in>& address, std::span<uint8_t, MG_SIN_SIZE> out);
std::optional<sockaddr_in> decode_sin(std::span<const uint8_t, MG_SIN_SIZE> in);

// The description is the last thing in its packet: whatever follows the addresses is a format.
int encode_channel_info(const channel_info& info, std::span<uint8_t> out);
int decode_channel_info(std::span<const uint8_t> in, channel_info& info);

// After a failure the decoded list holds the entries before the one that failed.
int encode_device_info(const device_info& device, std::span<uint8_t> out);
int decode_device_info(std::span<const uint8_t> in, device_info& device);
int encode_media_gateway_info(const media_gateway_info& gateway, std::span<uint8_t> out);
int decode_media_gateway_info(std::span<const uint8_t> in, media_gateway_info& gateway);

// 0 for the same payload type (unless that is MG_PT_BY_NAME) or the same name; otherwise -1.
int media_fmt_compare(const media_fmt& a, const media_fmt& b);

}  // namespace fxsipd
