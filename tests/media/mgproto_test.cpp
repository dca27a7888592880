/*
 * Checks the binary layout of formats, channels and gateway descriptions against bytes written out
 * by hand. The helper expect_wire_format takes a record through encoding, decoding and encoding
 * again, and then tries each shorter length. The remaining tests cover what a round trip cannot
 * show: records with bytes after them, lists longer than the limit, and values that cannot be
 * encoded. Records are nested, so an error in the format layout also shows in channels and
 * gateways.
 */
#include "media/mgproto.h"

#include <gtest/gtest.h>

#include "media/fixtures.h"

namespace fxsipd {
namespace {

// The record encodes to exactly these bytes and comes back from them, and neither works with less.
template <class T>
void expect_wire_format(const T& record, const bytes& wire,
                        int (*encode)(const T&, std::span<uint8_t>),
                        int (*decode)(std::span<const uint8_t>, T&), size_t also_whole = SIZE_MAX) {
  const int size = static_cast<int>(wire.size());
  // Filled with a value other than zero, so that a byte the encoder skips is noticed.
  bytes out(wire.size(), 0xee);
  EXPECT_EQ(encode(record, out), size);
  EXPECT_EQ(out, wire);

  T decoded;
  EXPECT_EQ(decode(wire, decoded), size);
  out.assign(wire.size(), 0xee);
  // Compared as bytes, because not every record comes back as it was: a long name is cut, and the
  // gateway's value loses its high byte.
  EXPECT_EQ(encode(decoded, out), size);
  EXPECT_EQ(out, wire);

  for (size_t less = 0; less < wire.size(); ++less) {
    bytes part(wire.begin(), wire.begin() + static_cast<ptrdiff_t>(less));
    // also_whole names the one shorter length that is a complete record too. Its default can never
    // be reached, so then each shorter length must fail.
    EXPECT_EQ(decode(part, decoded) >= 0, less == also_whole) << less;
    EXPECT_EQ(encode(record, part), -1) << less;
  }
}

// The announced count and the number of formats present are separate, so that tests can make the
// two disagree.
bytes device_bytes(uint8_t kind, uint8_t announced, size_t present) {
  bytes wire = join({{kind}, name_field("dsp"), {announced}});
  while (present-- > 0) wire = join({wire, ULAW_BYTES});
  return wire;
}

bytes gateway_header(uint8_t devices) {
  return join({name_field("gw"), {0, 0x7f, devices}});
}

TEST(mgproto, media_format) {
  expect_wire_format(ULAW, ULAW_BYTES, encode_media_fmt, decode_media_fmt);

  // Every byte differs, and a name that fills its field is cut and does not run into the next.
  const std::string full(32, 'n');
  // Numbers go low byte first. The high byte of each has its top bit set, so a sign carried over
  // while the bytes are put together would change the result.
  const bytes wire =
      join({name_field(full), hex("f1 02030485 00 06070889 0a8b 0c8d 0e8f 1091 00")});
  media_fmt fmt{full + "more", 0xf1, 0x85040302, 0x89080706, 0x8b0a, 0x8d0c, 0x8f0e, 0x9110};
  expect_wire_format(fmt, wire, encode_media_fmt, decode_media_fmt);
  decode_media_fmt(wire, fmt);
  // The name fills all 32 bytes and has no closing zero, so the decoder must stop at the end of
  // the field and not at the f1 behind it.
  EXPECT_EQ(fmt.name, full);
}

TEST(mgproto, channel) {
  expect_wire_format(NEW_CHANNEL, NEW_CHANNEL_BYTES, encode_channel_info, decode_channel_info);

  channel_info info{.id = 0x04030201,
                    .param_a = 0x08070605,
                    .param_b = 9,
                    .local_rtp = parse_sockaddr_in("10.0.0.1:10000"),
                    .local_rtcp = parse_sockaddr_in("10.0.0.2:0"),
                    .remote_rtp = parse_sockaddr_in("0.0.0.0:4000"),
                    .remote_rtcp = parse_sockaddr_in("10.0.0.4:4001"),
                    .fmt = ULAW};
  const bytes wire =
      join({hex("01020304 05060708 09 0a000001 2710 0a000002 0000 00000000 0fa0 0a000004 0fa1"),
            ULAW_BYTES});
  // The format is optional, so the first 33 bytes are a whole channel by themselves. Any other cut
  // fails.
  expect_wire_format(info, wire, encode_channel_info, decode_channel_info, 33);

  // Two bytes follow the 84 of the channel, and they are accepted and included in the result.
  EXPECT_EQ(decode_channel_info(join({wire, hex("ffff")}), info), 86);
  // The record still holds the values of the longer channel, and decoding must clear those that
  // are absent here.
  EXPECT_EQ(decode_channel_info(NEW_CHANNEL_BYTES, info), 33);
  EXPECT_FALSE(info.local_rtp || info.local_rtcp || info.remote_rtp || info.fmt);
}

TEST(mgproto, gateway_description) {
  const media_gateway_info gateway{
      .name = "gw",
      .value = 0x557f,  // The device count takes the place of its high byte.
      .devices = {{"audio", "dsp", {ULAW, ULAW}},
                  {"video", "dsp"},
                  {"input", "dsp"},
                  {"data", "dsp", {ULAW}}}};
  // The kinds audio, video, input and data are sent as 1 to 4.
  const bytes wire = join({gateway_header(4), device_bytes(1, 2, 2), device_bytes(2, 0, 0),
                           device_bytes(3, 0, 0), device_bytes(4, 1, 1)});
  expect_wire_format(gateway, wire, encode_media_gateway_info, decode_media_gateway_info);
}

TEST(mgproto, lists_are_read_up_to_sixteen_entries_or_their_first_failure) {
  bytes many_devices = gateway_header(20);
  for (int i = 0; i < 20; ++i) many_devices = join({many_devices, device_bytes(1, 0, 0)});
  const bytes good = device_bytes(1, 1, 1);
  // Formats above sixteen are dropped, and missing ones among those are no error. If present they
  // must be passed over: otherwise the next device would start at the "u" of the seventeenth ulaw,
  // which is no kind. On a failure the devices before it stay in the result, and the failing one
  // and those after it do not.
  const struct {
    const char* what;
    bytes wire;
    bool ok;
    size_t devices, first_formats;
  } cases[] = {
      {"20 devices", many_devices, true, 16, 0},
      {"20 formats, cut", join({gateway_header(1), device_bytes(1, 20, 16)}), true, 1, 16},
      {"a device after 17", join({gateway_header(2), device_bytes(1, 17, 17), good}), true, 2, 16},
      {"kind 0", join({gateway_header(2), good, device_bytes(0, 0, 0)}), false, 1, 1},
      {"kind 5", join({gateway_header(3), good, device_bytes(5, 0, 0), good}), false, 1, 1},
      {"a format missing", join({gateway_header(2), good, device_bytes(1, 2, 1)}), false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    media_gateway_info gateway;
    EXPECT_EQ(decode_media_gateway_info(c.wire, gateway) > 0, c.ok);
    // Has to stop the test when it fails, since the next line reads the first device.
    ASSERT_EQ(gateway.devices.size(), c.devices);
    EXPECT_EQ(gateway.devices[0].fmts.size(), c.first_formats);
  }
}

TEST(mgproto, refuses_what_has_no_encoding) {
  // There is ample room, so the refusals come from a format without a name, an address of another
  // family and an unknown kind.
  bytes out(512);
  EXPECT_EQ(encode_channel_info({.fmt = media_fmt{.pt = 8}}, out), -1);
  EXPECT_EQ(encode_channel_info({.remote_rtp = sockaddr_in{.sin_family = AF_INET6}}, out), -1);
  EXPECT_EQ(encode_media_gateway_info({.devices = {{"fax", "dsp"}}}, out), -1);
}

TEST(mgproto, formats_match_by_payload_type_or_name) {
  // An equal payload type or an equal name is enough for a match. MG_PT_BY_NAME on both sides does
  // not count as equal, so there the names decide.
  EXPECT_EQ(media_fmt_compare({"g729", 18}, {"g729a", 18}), 0);
  EXPECT_EQ(media_fmt_compare({"g729", 96}, {"g729", 18}), 0);
  EXPECT_EQ(media_fmt_compare({"ulaw", MG_PT_BY_NAME}, {"alaw", MG_PT_BY_NAME}), -1);
}

}  // namespace
}  // namespace fxsipd
