#include "media/mgproto.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "core/text.h"
#include "media/wire.h"

namespace fxsipd {
namespace {

constexpr size_t NAME_SIZE = 32;
constexpr size_t MEDIA_FMT_SIZE = 51;
constexpr uint8_t RESERVED = 0;

// On the wire a kind is its position here, from 1.
constexpr std::array<std::string_view, 4> device_kinds = {"audio", "video", "input", "data"};

// In wire order.
constexpr std::array channel_addresses = {&channel_info::local_rtp, &channel_info::local_rtcp,
                                          &channel_info::remote_rtp, &channel_info::remote_rtcp};

void write_name(wire_writer& writer, std::string_view name) {
  std::array<char, NAME_SIZE> field{};
  name.copy(field.data(), field.size());
  writer.bytes(bytes_of({field.data(), field.size()}));
}

// A name that fills its field has no terminator.
std::string read_name(wire_reader& reader) {
  std::string_view field = text_of(reader.take(NAME_SIZE));
  return std::string(take_until(field, '\0'));
}

int encoded(const wire_writer& writer) {
  if (!writer.ok()) LOG_MSG("FUNCTION FAILED");
  return writer.result();
}

// Appends `count` entries, stopping at the first that fails.
template <class T>
void read_list(wire_reader& reader, size_t count, int (*decode)(std::span<const uint8_t>, T&),
               std::vector<T>& list) {
  while (reader.ok() && list.size() < count) {
    T entry;
    reader.advance(decode(reader.rest(), entry));
    if (reader.ok()) list.push_back(std::move(entry));
  }
}

}  // namespace

int encode_media_fmt(const media_fmt& fmt, std::span<uint8_t> out) {
  if (fmt.name.empty()) return -1;
  wire_writer writer(out);
  write_name(writer, fmt.name);
  writer.u8(fmt.pt);
  writer.u32(fmt.bitrate);
  writer.u8(RESERVED);
  writer.u32(fmt.clock_rate);
  writer.u16(fmt.frame_bytes);
  writer.u16(fmt.samples_per_frame);
  writer.u16(fmt.frames_per_packet);
  writer.u16(fmt.frame_ms);
  writer.u8(RESERVED);
  return encoded(writer);
}

int decode_media_fmt(std::span<const uint8_t> in, media_fmt& fmt) {
  wire_reader reader(in);
  fmt.name = read_name(reader);
  fmt.pt = reader.u8();
  fmt.bitrate = reader.u32();
  reader.take(sizeof RESERVED);
  fmt.clock_rate = reader.u32();
  fmt.frame_bytes = reader.u16();
  fmt.samples_per_frame = reader.u16();
  fmt.frames_per_packet = reader.u16();
  fmt.frame_ms = reader.u16();
  reader.take(sizeof RESERVED);
  return reader.result();
}

bool encode_sin(const std::optional<sockaddr_in>& address, std::span<uint8_t, MG_SIN_SIZE> out) {
  if (address && address->sin_family != AF_INET) return false;
  const sockaddr_in sin = address.value_or(sockaddr_in{});
  std::memcpy(out.data(), &sin.sin_addr, sizeof sin.sin_addr);
  std::memcpy(&out[sizeof sin.sin_addr], &sin.sin_port, sizeof sin.sin_port);
  return true;
}

std::optional<sockaddr_in> decode_sin(std::span<const uint8_t, MG_SIN_SIZE> in) {
  sockaddr_in sin{.sin_family = AF_INET};
  std::memcpy(&sin.sin_addr, in.data(), sizeof sin.sin_addr);
  std::memcpy(&sin.sin_port, &in[sizeof sin.sin_addr], sizeof sin.sin_port);
  if (sin.sin_addr.s_addr == 0 && sin.sin_port == 0) return std::nullopt;
  return sin;
}

int encode_channel_info(const channel_info& info, std::span<uint8_t> out) {
  wire_writer writer(out);
  writer.u32(info.id);
  writer.u32(info.param_a);
  writer.u8(info.param_b);
  for (const auto address : channel_addresses) {
    std::array<uint8_t, MG_SIN_SIZE> field{};
    if (!encode_sin(info.*address, field)) return -1;
    writer.bytes(field);
  }
  if (info.fmt) writer.advance(encode_media_fmt(*info.fmt, writer.rest()));
  return encoded(writer);
}

int decode_channel_info(std::span<const uint8_t> in, channel_info& info) {
  wire_reader reader(in);
  info.id = reader.u32();
  info.param_a = reader.u32();
  info.param_b = reader.u8();
  for (const auto address : channel_addresses) {
    const auto field = reader.take(MG_SIN_SIZE);
    if (!reader.ok()) return -1;
    info.*address = decode_sin(field.first<MG_SIN_SIZE>());
  }
  info.fmt.reset();
  if (!reader.rest().empty() && decode_media_fmt(reader.rest(), info.fmt.emplace()) < 0) return -1;
  return static_cast<int>(in.size());
}

int encode_device_info(const device_info& device, std::span<uint8_t> out) {
  wire_writer writer(out);
  const auto kind = std::find(device_kinds.begin(), device_kinds.end(), device.kind);
  if (kind == device_kinds.end()) writer.fail();
  writer.u8(static_cast<size_t>(kind - device_kinds.begin()) + 1);
  write_name(writer, device.name);
  writer.u8(device.fmts.size());
  for (const media_fmt& fmt : device.fmts) writer.advance(encode_media_fmt(fmt, writer.rest()));
  return encoded(writer);
}

int decode_device_info(std::span<const uint8_t> in, device_info& device) {
  device = {};
  wire_reader reader(in);
  const size_t kind = reader.u8();
  if (kind < 1 || kind > device_kinds.size()) return -1;
  device.kind = device_kinds[kind - 1];
  device.name = read_name(reader);
  const size_t count = reader.u8();
  read_list(reader, std::min(count, MG_MAX_FORMATS), decode_media_fmt, device.fmts);

  // The next device begins behind the formats that were not read. They may be missing, because a
  // long reply is cut.
  reader.take(std::min((count - device.fmts.size()) * MEDIA_FMT_SIZE, reader.rest().size()));
  return reader.result();
}

int encode_media_gateway_info(const media_gateway_info& gateway, std::span<uint8_t> out) {
  wire_writer writer(out);
  write_name(writer, gateway.name);
  writer.u8(RESERVED);
  writer.u8(gateway.value & 0xffU);
  writer.u8(gateway.devices.size());
  for (const device_info& device : gateway.devices) {
    writer.advance(encode_device_info(device, writer.rest()));
  }
  return encoded(writer);
}

int decode_media_gateway_info(std::span<const uint8_t> in, media_gateway_info& gateway) {
  gateway = {};
  wire_reader reader(in);
  gateway.name = read_name(reader);
  reader.take(sizeof RESERVED);
  gateway.value = reader.u16();
  const size_t count = gateway.value >> 8;
  read_list(reader, std::min(count, MG_MAX_DEVICES), decode_device_info, gateway.devices);
  return reader.result();
}

int media_fmt_compare(const media_fmt& a, const media_fmt& b) {
  return (a.pt != MG_PT_BY_NAME && a.pt == b.pt) || a.name == b.name ? 0 : -1;
}

}  // namespace fxsipd
