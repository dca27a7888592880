/*
 * Drives the one channel that a call has at the media gateway, from opening its session to closing
 * it. The usual order is to open session and channel, to configure the channel from the call's
 * SDP, and then to switch it on. Configuring picks a codec or the T.38 parameters, resolves the
 * far end's address and sends both in one channel_info. All of it works on the call's mg_session,
 * remote_sdp and local_sdp, and the cipher attributes belong to the session, so they are sent anew
 * around each of these steps.
 */
#include "ua/media.h"

#include <array>

#include "core/log.h"
#include "core/options.h"
#include "media/mg_map.h"
#include "ua/call_sdp.h"
#include "ua/host_port.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

// Bounds how long a call's setup can block on one name that is neither dotted nor known yet.
constexpr seconds SDP_LOOKUP_BUDGET = 5s;
constexpr uint8_t BOTH_DIRECTIONS = 3;
// The clock rate for a codec found by its payload number alone, where no rtpmap is read for a
// rate.
constexpr uint32_t NARROWBAND_RATE = 8000;
// Goes into media_fmt::clock_rate, which for fax holds the rate management: 0 stands for localTCF.
constexpr uint32_t T38_TRANSFERRED_TCF = 1;

// Gives -1, so that a caller can log and return in one expression.
int failed() {
  LOG_MSG("FUNCTION FAILED");
  return -1;
}

// The common start of every request. Callers fill in just what they want to tell the gateway, so
// one request can carry a route, a codec with addresses, or the telephone-event format.
channel_info new_channel_info() {
  return {.id = call::mg_channel, .param_a = 1, .param_b = BOTH_DIRECTIONS};
}

int set_channel_info(call& c, const channel_info& info) {
  return mgcli_set_channel_info(c.mg_session, call::mg_channel, info);
}

int set_channel_mode(call& c, mg_channel_mode mode) {
  const int result = mgcli_set_channel_enable(c.mg_session, call::mg_channel, mode);
  if (result != 0) LOG_CHECKPOINT();
  return result;
}

// Ciphers: the gateway scrambles the media to match the signalling.

void fast_crypt_set_session_attr(call& c) {
  // The far end's key type decides. Without a remote SDP, or without a key type in it, the
  // session's attribute is left as it is.
  const std::string_view type = c.remote_sdp ? sdp_message_k_keytype_get(*c.remote_sdp, 0) : "";
  if (type.empty()) return;
  LOG_FMT("ls_ktype=%.*s", LOG_VIEW(type));
  mgcli_set_session_attr(c.mg_session, "crypt", type == ACRYPT_KEY_TYPE ? type : "");
}

// i_vos_ref is the number that get_vos_key took from the Call-ID, so that must have run before the
// media is set up.
void vos_crypt_set_session_attr(call& c) {
  mgcli_set_session_attr(c.mg_session, "callReferenceValue", std::to_string(c.i_vos_ref));
  mgcli_set_session_attr(c.mg_session, "crypt", "VOS2000");
}

void n2c_crypt_set_session_attr(call& c) {
  mgcli_set_session_attr(c.mg_session, "crypt", "N2C");
}

// The switches are independent, but all three write the same "crypt" attribute. With more than one
// on, the last one written stands: N2C over VOS2000, and that over the SDP's key type.
void set_cipher_attrs(call& c) {
  if (gi_fast_crypt != 0) fast_crypt_set_session_attr(c);
  if (gi_vos_crypt != 0) vos_crypt_set_session_attr(c);
  if (gi_n2c_crypt != 0) n2c_crypt_set_session_attr(c);
}

// Opening.

bool open_session(call& c) {
  LOG_MSG("open media");
  const auto& client = line_of(c).mgcli;
  // A line without a gateway client gets an empty handle, which makes the result false.
  c.mg_session = client ? mgcli_create_session(*client) : mgcli_session_handle();
  LOG_FMT("session id = %d", c.mg_session.id());
  return static_cast<bool>(c.mg_session);
}

// The gateway picks its local address by the route to `peer`.
int open_channel(call& c, const sockaddr_in& peer) {
  // No codec is given yet. The peer goes in as the RTCP address, and configure_channel later
  // replaces it with the one from the SDP.
  channel_info info = new_channel_info();
  info.remote_rtcp = peer;
  if (mgcli_open_channel(c.mg_session, info) >= 0) return 0;
  LOG_MSG("open channel error!");
  return -1;
}

// Addresses.

struct rtp_addresses {
  sockaddr_in rtp;
  sockaddr_in rtcp;
};

// Gives nothing for a missing m= line or a port that is no number up to 65535. A host that does
// not resolve is no failure here: it comes out as 0.0.0.0. RTCP takes the port after RTP's, so
// 4000 gives 4001.
std::optional<rtp_addresses> addresses_of(call& c, const sdp_message& sdp, const sdp_media* media) {
  const auto port = media != nullptr ? parse_decimal(media->m_port, UINT16_MAX) : std::nullopt;
  if (!port) return std::nullopt;
  const in_addr host = sdp_c_addr_resolver(phone_of(c), sdp_media_address(sdp, *media), &c.alias);
  return rtp_addresses{make_sockaddr_in(host, static_cast<uint16_t>(*port)),
                       make_sockaddr_in(host, static_cast<uint16_t>(*port + 1))};
}

// Tells the gateway the format and where the far end is; with `local`, also where we said we are.
int configure_channel(call& c, media_fmt fmt, const sdp_media* remote, const sdp_media* local) {
  // The far end's address is required, while our own is an extra that is left out when its line is
  // missing or has no valid port. The caller must have checked remote_sdp, and also local_sdp if
  // it passes `local`.
  const auto far = addresses_of(c, *c.remote_sdp, remote);
  if (!far) return failed();
  channel_info info = new_channel_info();
  info.remote_rtp = far->rtp;
  info.remote_rtcp = far->rtcp;
  if (const auto own = local != nullptr ? addresses_of(c, *c.local_sdp, local) : std::nullopt) {
    info.local_rtp = own->rtp;
    info.local_rtcp = own->rtcp;
  }
  LOG_FMT("addr:%s  port:%s  type:%d type_name:%s rate:%u",
          in_addr_to_str(far->rtp.sin_addr).c_str(), remote->m_port.c_str(), fmt.pt,
          fmt.name.c_str(), fmt.clock_rate);
  // Moved only now, because the log line above still reads the name.
  info.fmt = std::move(fmt);
  return set_channel_info(c, info);
}

// Codecs.

std::vector<const sdp_media*> audio_lines(const sdp_message& sdp) {
  // The pointers lead into `sdp`, which must outlive them.
  std::vector<const sdp_media*> lines;
  for (const sdp_media& media : sdp.m_medias) {
    if (sdp_media_is(media, "audio")) lines.push_back(&media);
  }
  return lines;
}

media_fmt audio_format(const mg_item& codec, uint32_t clock_rate, const sdp_media& media) {
  LOG_FMT("name=%.*s %s", LOG_VIEW(codec.sdp_name), codec.s_offered.c_str());
  const sdp_attribute* attribute = sdp_media_find_attribute(media, "ptime");
  const int64_t ptime = attribute != nullptr ? to_int(attribute->a_att_value) : 0;
  // Rounds ptime to the nearest whole number of frames, and to at least one. With 20 ms frames a
  // ptime of 30 gives (30 + 10) / 20 = 2, and a ptime of 5 gives 15 / 20 = 0, raised to 1. Without
  // a usable ptime the codec's own default applies.
  const int64_t frames =
      ptime > 0 ? std::clamp<int64_t>((ptime + codec.frame_ms / 2) / codec.frame_ms, 1, UINT16_MAX)
                : codec.frames_per_packet;
  std::string name = codec.s_offered.empty() ? std::string(codec.mg_name) : codec.s_offered;
  LOG_FMT("name:%s", name.c_str());
  return {.name = std::move(name),
          .pt = static_cast<uint8_t>(codec.pt),
          .clock_rate = clock_rate,
          .frame_bytes = static_cast<uint16_t>(codec.frame_bytes),
          .frames_per_packet = static_cast<uint16_t>(frames),
          .frame_ms = static_cast<uint16_t>(codec.frame_ms)};
}

// The first known codec of an m= line: by its static payload type, else by its name.
std::optional<media_fmt> first_known_format(const sdp_media& media) {
  // All payload numbers are tried before any name. If a line lists 97 and then 8, and only 8 is
  // known by number, 8 wins although 97 stands first.
  for (const std::string& payload : media.m_payloads) {
    const auto pt = parse_decimal(payload, UINT8_MAX);
    const mg_item* codec = pt ? find_mg_item_by_pt(static_cast<int>(*pt)) : nullptr;
    if (codec != nullptr) return audio_format(*codec, NARROWBAND_RATE, media);
  }
  for (const sdp_attribute& attribute : media.a_attributes) {
    if (!iequals(attribute.a_att_field, "rtpmap")) continue;
    std::string_view encoding = attribute.a_att_value;
    // For "97 iLBC/8000" this leaves "iLBC/8000", by which the codec is looked up. Cutting at the
    // slash then leaves 8000 as the clock rate.
    take_until(encoding, ' ');
    const mg_item* codec = find_mg_item_by_sdp(trim(encoding));
    if (codec == nullptr) continue;
    take_until(encoding, '/');
    return audio_format(*codec, static_cast<uint32_t>(to_int(encoding)), media);
  }
  return std::nullopt;
}

// Sets the channel up with the first known codec of `source`, and gives the audio line of `source`
// that has it; null on failure. That is the remote SDP or the answer to it, so both have their
// audio lines in the same order.
const sdp_media* configure_audio(call& c, const sdp_message& source, const sdp_media* local) {
  const auto chosen = audio_lines(source);
  const auto remote = audio_lines(*c.remote_sdp);
  // Lines are paired by position: if the first audio line is declined, the codec comes from the
  // second of `source` and the address from the second of the remote SDP.
  for (size_t i = 0; i < std::min(chosen.size(), remote.size()); ++i) {
    if (sdp_media_is_off(*chosen[i])) continue;  // Declined (RFC 3264 section 6).
    if (auto fmt = first_known_format(*chosen[i])) {
      // The first line with a known codec decides. If the gateway refuses it, later lines are not
      // tried.
      return configure_channel(c, std::move(*fmt), remote[i], local) == 0 ? chosen[i] : nullptr;
    }
  }
  LOG_MSG("No match codec with MG");
  return nullptr;
}

// Our answer may say that we send nothing (RFC 3264 section 6.1): to a far end that holds the call.
// The channel, which sends whenever it is on, then stays off, as for any hold.
bool we_send(const sdp_message& answer, const sdp_media& stream) {
  const std::string_view direction = sdp_media_direction(answer, stream);
  return direction == "sendrecv" || direction == "sendonly";
}

// The keys go with the payload type of telephone-event in the answer, and so does the gateway.
int set_rfc2833_channel_info(call& c, const sdp_message& answer) {
  // Negative when the SDP has no telephone-event. The call's i_dtmf_pt then keeps its earlier
  // value.
  const int pt = get_sdp_payload_type(answer);
  if (pt < 0) return failed();
  c.i_dtmf_pt = pt;
  channel_info info = new_channel_info();
  info.param_b = 0;
  info.fmt = media_fmt{.name = "rfc2833", .pt = static_cast<uint8_t>(pt)};
  LOG_FMT("name:%s payload type:%d", info.fmt->name.c_str(), pt);
  return set_channel_info(c, info);
}

// Fax.

void read_t38_attribute(const sdp_attribute& attribute, media_fmt& fmt) {
  // media_fmt has no fields for fax, so audio fields are reused: pt for the version, frame_bytes
  // for the buffer, samples_per_frame for the datagram, frames_per_packet for the error
  // correction. Fill bit removal and MMR together give bitrate 32 + 128 = 160.
  const auto is = [&](std::string_view name) { return iequals(attribute.a_att_field, name); };
  const auto says = [&](std::string_view word) { return iequals(attribute.a_att_value, word); };
  const int number = to_int_prefixed(attribute.a_att_value);
  if (is("T38FaxVersion")) fmt.pt = static_cast<uint8_t>(number);
  if (is("T38FaxFillBitRemoval")) fmt.bitrate |= 1U << 5;
  if (is("T38FaxTranscodingJBIG")) fmt.bitrate |= 1U << 6;
  if (is("T38FaxTranscodingMMR")) fmt.bitrate |= 1U << 7;
  if (is("T38FaxRateManagement") && says("localTCF")) fmt.clock_rate = 0;
  if (is("T38FaxRateManagement") && says("transferredTCF")) fmt.clock_rate = T38_TRANSFERRED_TCF;
  if (is("T38FaxMaxBuffer")) fmt.frame_bytes = static_cast<uint16_t>(number);
  if (is("T38FaxMaxDatagram")) fmt.samples_per_frame = static_cast<uint16_t>(number);
  if (is("T38FaxUdpEC") && says("t38UDPFEC")) fmt.frames_per_packet = 1;
  if (is("T38FaxUdpEC") && says("t38UDPRedundancy")) fmt.frames_per_packet = 0;
}

media_fmt t38_format(call& c, const sdp_message& source, bool caller) {
  set_cipher_attrs(c);
  media_fmt fmt = get_t38_fmt_from_sdp(source);
  fmt.name = "t38fax";
  // Set after the SDP has been read, so this and the clock rate below stand whatever the
  // attributes said. For fax, bitrate tells the gateway which side we are: 1 for the caller,
  // otherwise 0.
  fmt.bitrate = caller ? 1 : 0;
  fmt.clock_rate = T38_TRANSFERRED_TCF;
  // Reading the format uses the flag up: the next phone_start_answered_media starts audio unless
  // the flag has been set again.
  c.i_t38 = false;
  return fmt;
}

const sdp_media* remote_fax_line(const call& c) {
  for (const sdp_media& media : c.remote_sdp->m_medias) {
    LOG_FMT("media %s", media.m_media.c_str());
    if (sdp_media_is(media, "image")) return &media;
  }
  return nullptr;
}

// The channel first: the gateway knows a channel only within its session's connection, and once
// that has gone there is nothing left to carry the request.
void close_channel_and_session(call& c) {
  phone_close_channel(c);
  phone_close_media(c);
}

}  // namespace

int phone_open_media(call& c) {
  if (!open_session(c)) return failed();
  set_cipher_attrs(c);
  return open_channel(c, phone_of(c).peer_addr);
}

int call_open_media(call& c, bool from_own_address) {
  sockaddr_in peer = phone_of(c).peer_addr;
  // For a call from this device the gateway gets the unspecified address as the peer instead of
  // the device's own. The port stays.
  if (from_own_address) peer.sin_addr = {INADDR_ANY};
  open_session(c);
  return open_channel(c, peer);
}

void phone_close_media(call& c) {
  if (mgcli_close_session(c.mg_session) == 0) LOG_MSG("phone close media");
}

int phone_close_channel(call& c) {
  return mgcli_close_channel(c.mg_session, call::mg_channel) == 0 ? 0 : failed();
}

const channel_info* call_get_channel_info(const call& c) {
  return mgcli_get_channel_info(c.mg_session, call::mg_channel);
}

// Both sources end in an answer, and `stream` points into it, so this local copy must live until
// the end. For remote_sdp the answer is built just to choose the codec and is not stored in the
// call. A held call returns 0 with its channel set up but off.
int phone_init_media(call& c, codec_source source, channel_switch then) {
  LOG_MSG("phone init media");
  if (!c.remote_sdp) return failed();
  set_cipher_attrs(c);
  const auto answer =
      source == codec_source::local_sdp ? c.local_sdp : line_create_local_sdp(c, *c.remote_sdp);
  if (!answer) return failed();
  const sdp_media* stream = configure_audio(c, *answer, nullptr);
  if (stream == nullptr) return -1;
  // An answer of the far end's that sends only, such as early media, is heard all the same.
  const bool held = source == codec_source::local_sdp && !we_send(*answer, *stream);
  if (then == channel_switch::enable && !held && set_channel_mode(c, MG_CHANNEL_ON) != 0) {
    return -1;
  }
  // The result is ignored on purpose of the flow: a far end without telephone-event still gets its
  // audio.
  set_rfc2833_channel_info(c, *answer);
  return 0;
}

int phone_set_channel_info(call& c) {
  if (!c.remote_sdp || !c.local_sdp) return failed();
  set_cipher_attrs(c);
  // The codec comes from the offer itself, not from our answer to it. Our audio line only adds the
  // local addresses, and its absence is no error.
  if (!configure_audio(c, *c.remote_sdp, sdp_message_find_media(*c.local_sdp, "audio"))) {
    return -1;
  }
  phone_set_rfc2833_channel_info(c);
  return 0;
}

int phone_set_rfc2833_channel_info(call& c) {
  return c.remote_sdp ? set_rfc2833_channel_info(c, *c.remote_sdp) : failed();
}

int phone_init_t38_media(call& c, codec_source source, bool caller) {
  LOG_MSG("phone init T38Fax media");
  const bool local = source == codec_source::local_sdp;
  LOG_FMT("%s", local ? "use local sdp" : "use remote sdp");
  const auto& sdp = local ? c.local_sdp : c.remote_sdp;
  // Both are needed even with local_sdp: the parameters come from the chosen SDP, but the address
  // to send to is always the far end's.
  if (!sdp || !c.remote_sdp) return failed();
  media_fmt fmt = t38_format(c, *sdp, caller);
  LOG_FMT("fmt.name=%s", fmt.name.c_str());
  const sdp_media* remote = sdp_message_find_media(*c.remote_sdp, "image");
  return configure_channel(c, std::move(fmt), remote, nullptr) == 0
             ? set_channel_mode(c, MG_CHANNEL_ON)
             : -1;
}

int phone_set_t38_channel_info(call& c, bool caller) {
  LOG_CHECKPOINT();
  // Unlike for audio, our own image line is required here.
  const sdp_media* local = c.local_sdp ? sdp_message_find_media(*c.local_sdp, "image") : nullptr;
  if (!c.remote_sdp || local == nullptr) return failed();
  const sdp_media* remote = remote_fax_line(c);
  media_fmt fmt = t38_format(c, *c.remote_sdp, caller);
  LOG_FMT("name:%s", fmt.name.c_str());
  return configure_channel(c, std::move(fmt), remote, local) == 0 ? 0 : failed();
}

int phone_start_answered_media(call& c) {
  // i_t38 must be read before the fax branch runs, as t38_format clears it.
  return c.i_t38 ? phone_init_t38_media(c, codec_source::local_sdp, false)
                 : phone_init_media(c, codec_source::local_sdp);
}

int phone_switch_to_t38(call& c, bool caller) {
  // A call has one mg_session, so the audio session has to go before the fax one takes its place.
  // The new session starts without cipher attributes, which phone_open_media sends.
  close_channel_and_session(c);
  // The gateway has failed us, and the far end's offer is not to blame (RFC 3261 section 21.5.1).
  if (phone_open_media(c) != 0) return 500;
  if (phone_set_t38_channel_info(c, caller) != 0) {
    close_channel_and_session(c);
    return 500;
  }
  phone_enable_media(c);
  return 0;
}

int phone_enable_media(call& c) {
  LOG_MSG("enable media");
  set_cipher_attrs(c);
  return set_channel_mode(c, MG_CHANNEL_ON);
}

int phone_disable_media(call& c) {
  return set_channel_mode(c, MG_CHANNEL_OFF);
}

int phone_enable_media_conf(call& c) {
  // Off first, then to conference. If the second step fails, the channel stays off and does not
  // return to its former mode.
  if (phone_disable_media(c) != 0) {
    LOG_MSG("disable media error!");
    return -1;
  }
  if (set_channel_mode(c, MG_CHANNEL_CONF) != 0) {
    LOG_MSG("enable conference error!");
    return -1;
  }
  return 0;
}

// Attributes of several image lines merge into one format, the later ones winning. Without an
// image line the format keeps its defaults.
media_fmt get_t38_fmt_from_sdp(const sdp_message& sdp) {
  media_fmt fmt;
  for (const sdp_media& media : sdp.m_medias) {
    if (!sdp_media_is(media, "image")) continue;
    for (const sdp_attribute& attribute : media.a_attributes) read_t38_attribute(attribute, fmt);
  }
  return fmt;
}

in_addr sdp_c_addr_resolver(phone& p, std::string_view host, const alias* account) {
  resolver& names = p.resolver;
  const auto known = [&](std::string_view name) {
    const auto dotted = parse_in_addr(name);
    return dotted ? dotted : resolver_lookup(names, name);
  };
  if (const auto address = known(host)) return *address;
  in_addr address{};
  if (!host.empty() && resolver_instant_go(names, host, address, SDP_LOOKUP_BUDGET) == 0) {
    return address;
  }
  LOG_FMT("get server domain %.*s error!", LOG_VIEW(host));
  return account != nullptr ? known(get_client_ip(account->s_proxy)).value_or(in_addr{})
                            : in_addr{};
}

}  // namespace fxsipd
