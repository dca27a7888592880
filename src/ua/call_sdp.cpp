#include "ua/call_sdp.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "core/options.h"
#include "media/mg_map.h"
#include "ua/media.h"
#include "ua/phone.h"
#include "ua/sipmsg.h"

namespace fxsipd {
namespace {

constexpr std::string_view TELEPHONE_EVENT = "telephone-event/8000";
constexpr std::string_view AUDIO_TRANSPORT = "RTP/AVP";  // That of every codec of ours.

sdp_attribute rtpmap(int pt, std::string_view encoding) {
  return {"rtpmap", concat({std::to_string(pt), " ", encoding})};
}

void add_media(sip_rfc3264& set, int pt, std::string_view encoding) {
  sip_rfc3264_add_audio_media(set, {.m_media = "audio",
                                    .m_proto = std::string(AUDIO_TRANSPORT),
                                    .m_payloads = {std::to_string(pt)},
                                    .a_attributes = {rtpmap(pt, encoding)}});
}

const sip_rfc3264& codecs_of(call& c) {
  return gi_alias_codec != 0 ? c.alias.rfc3264 : line_of(c).rfc3264;
}

bool is_event_rtpmap(const sdp_attribute& a) {
  return iequals(a.a_att_field, "rtpmap") && contains(a.a_att_value, "telephone-event");
}

// -1 when the m= section has no telephone-event.
int event_payload_type(const sdp_media& media) {
  const auto event =
      std::find_if(media.a_attributes.begin(), media.a_attributes.end(), is_event_rtpmap);
  return event != media.a_attributes.end() ? to_int(event->a_att_value) : -1;
}

// "PCMU/8000" of "0 PCMU/8000"; empty when the format has no rtpmap.
std::string_view encoding_of(const sdp_media& media, std::string_view format) {
  for (const sdp_attribute& a : media.a_attributes) {
    std::string_view value = a.a_att_value;
    if (iequals(a.a_att_field, "rtpmap") && take_until(value, ' ') == format) return trim(value);
  }
  return {};
}

// "8000" of "PCMU/8000/1". A static payload type of audio without rtpmap has 8000 (RFC 3551).
std::string_view clock_rate_of(std::string_view encoding) {
  if (encoding.empty()) return "8000";
  take_until(encoding, '/');
  return take_until(encoding, '/');
}

bool is_event(const sdp_media& media, std::string_view format) {
  return istarts_with(encoding_of(media, format), "telephone-event/");
}

// Telephone-event goes at the clock rate of the codec, which is the first other format (RFC 4733
// section 7.1.1). The offer may list several rates: a peer that sends wide-band speech, say.
std::optional<std::string> event_format(const sdp_media& media) {
  const auto codec = std::find_if(media.m_payloads.begin(), media.m_payloads.end(),
                                  [&](const std::string& f) { return !is_event(media, f); });
  if (codec == media.m_payloads.end()) return std::nullopt;
  const std::string_view rate = clock_rate_of(encoding_of(media, *codec));
  for (const std::string& format : media.m_payloads) {
    if (is_event(media, format) && clock_rate_of(encoding_of(media, format)) == rate) {
      return format;
    }
  }
  return std::nullopt;
}

// Telephone-event keeps the number that the offer gives it (RFC 3264 section 6.1), so that the one
// number that the gateway is told holds for the keys of either side.
void take_offered_event_number(sdp_media& answer, const sdp_media& offered) {
  const auto event =
      std::find_if(answer.a_attributes.begin(), answer.a_attributes.end(), is_event_rtpmap);
  if (event == answer.a_attributes.end()) return;
  std::string_view value = event->a_att_value;
  const std::string ours(take_until(value, ' '));
  const std::string_view encoding = trim(value);
  for (const std::string& format : offered.m_payloads) {
    if (!is_event(offered, format) ||
        clock_rate_of(encoding_of(offered, format)) != clock_rate_of(encoding)) {
      continue;
    }
    if (std::find(answer.m_payloads.begin(), answer.m_payloads.end(), format) ==
        answer.m_payloads.end()) {
      std::replace(answer.m_payloads.begin(), answer.m_payloads.end(), ours, format);
      event->a_att_value = concat({format, " ", encoding});
    }
    return;
  }
}

int sdp_get_ptime(const sdp_message& sdp) {
  for (const sdp_media& media : sdp.m_medias) {
    const sdp_attribute* ptime = sdp_media_find_attribute(media, "ptime");
    if (ptime == nullptr || !sdp_media_is(media, "audio")) continue;
    LOG_FMT("ptime = %s", ptime->a_att_value.c_str());
    if (const int value = to_int(ptime->a_att_value); value > 0) return value;
  }
  return 0;
}

// Adds the events that we understand (RFC 2833 section 3.9) and the packet time.
void filter_sdp(sdp_message& sdp, int ptime) {
  for (sdp_media& media : sdp.m_medias) {
    if (!sdp_media_is(media, "audio")) continue;
    if (const int pt = event_payload_type(media); pt >= 0) {
      media.a_attributes.push_back({"fmtp", std::to_string(pt) + " 0-15"});
    }
    if (ptime > 0) media.a_attributes.push_back({"ptime", std::to_string(ptime)});
  }
}

void offer_acrypt_key(sdp_message& sdp, int position = 0) {
  if (gi_fast_crypt != 0) sdp_message_k_key_set(sdp, position, {std::string(ACRYPT_KEY_TYPE)});
}

std::optional<sockaddr_in> local_rtp_address(const call& c) {
  const channel_info* channel = call_get_channel_info(c);
  if (channel != nullptr && channel->local_rtp) return channel->local_rtp;
  LOG_MSG("cannot get channel info");
  return std::nullopt;
}

std::string port_text(const sockaddr_in& address) {
  return std::to_string(ntohs(address.sin_port));
}

// The origin is that of a new session; `set_call_sdp_body` keeps the first one through the call.
void set_session_lines(sdp_message& sdp, const phone& p, const sockaddr_in& rtp) {
  const std::string address = in_addr_to_str(rtp.sin_addr);
  const std::string now = std::to_string(clock_wall());
  std::string user = p.s_user_agent.empty() ? "QEX" : p.s_user_agent;
  std::replace(user.begin(), user.end(), ' ', '_');  // Blanks separate the fields of the o= line.
  sdp_message_o_origin_set(sdp, std::move(user), now, now, "IN", "IP4", address);
  sdp.s_name = p.s_user_agent.empty() ? "QEX Session" : p.s_user_agent;
  sdp.c_connection = sdp_connection{"IN", "IP4", address};
}

// A stream that is there no more, but keeps its place.
sdp_media declined(const sdp_media& stream) {
  return {.m_media = stream.m_media,
          .m_port = "0",
          .m_proto = stream.m_proto,
          .m_payloads = {stream.m_payloads.empty() ? "0" : stream.m_payloads.front()}};
}

// A later offer has every m= line of the SDP before it, in its place (RFC 3264 section 8): the one
// stream that we now offer takes that of the first of its type, or comes last, and the others are
// declined.
std::vector<sdp_media> in_place(const sdp_message* before, sdp_media offered) {
  std::vector<sdp_media> streams;
  if (before != nullptr) {
    for (const sdp_media& stream : before->m_medias) streams.push_back(declined(stream));
  }
  const auto slot = std::find_if(streams.begin(), streams.end(), [&](const sdp_media& stream) {
    return sdp_media_is(stream, offered.m_media);
  });
  if (slot != streams.end()) {
    *slot = std::move(offered);
  } else {
    streams.push_back(std::move(offered));
  }
  return streams;
}

// An offer of this one stream, at the call's address, in the frame of the call's SDP so far.
std::optional<sdp_message> describe(call& c, sdp_media media) {
  const auto rtp = local_rtp_address(c);
  if (!rtp) return std::nullopt;
  media.m_port = port_text(*rtp);
  sdp_message sdp{.v_version = "0",
                  .t_descrs = {{"0", "0"}},
                  .m_medias = in_place(c.local_sdp ? &*c.local_sdp : nullptr, std::move(media))};
  set_session_lines(sdp, phone_of(c), *rtp);
  return sdp;
}

// The stream that a T.38 answer takes up: the gateway sends fax over UDPTL alone. When the fax is
// over its m= line stays, with port 0 (RFC 3264 section 8.2).
const sdp_media* fax_stream(const sdp_message& sdp) {
  const sdp_media* image = sdp_message_find_media(sdp, "image");
  return image != nullptr && !sdp_media_is_off(*image) && iequals(image->m_proto, "udptl")
             ? image
             : nullptr;
}

// Fills in the first m= section that can carry speech, and gives its position.
std::optional<int> answer_audio(const sip_rfc3264& codecs, const sdp_message& offer,
                                sdp_message& answer) {
  const auto is_speech = [](const sdp_media* codec) { return event_payload_type(*codec) < 0; };
  for (int position = 0; const auto matches = sip_rfc3264_match(codecs, offer, position);
       ++position) {
    if (std::none_of(matches->audio.begin(), matches->audio.end(), is_speech)) {
      if (!matches->audio.empty()) LOG_MSG("only dtmf payload matched!");
      continue;
    }
    for (const sdp_media* codec : matches->audio) {
      LOG_FMT("media:%s:%s:%s", codec->m_media.c_str(), codec->m_port.c_str(),
              codec->m_proto.c_str());
      if (!sip_rfc3264_complete_answer(offer, answer, *codec, position)) {
        LOG_MSG("complete answer error!");
        return std::nullopt;
      }
    }
    return position;
  }
  LOG_MSG("no match audio codec");
  return std::nullopt;
}

// The `accepted` m= section, if any, gets the port, and every other one is declined in its place
// (RFC 3264 section 6).
void media_port_set(sdp_message& answer, const sdp_message& offer, sdp_media* accepted,
                    const sockaddr_in& rtp) {
  sip_rfc3264_decline_rest(offer, answer);
  if (accepted != nullptr) accepted->m_port = port_text(rtp);
}

// The frame of an answer, with an m= section for each offered one, and the call's own address.
struct answer_draft {
  sdp_message sdp;
  sockaddr_in rtp;
};

std::optional<answer_draft> draft_answer(call& c, const sdp_message& offer) {
  const auto rtp = local_rtp_address(c);
  const auto skeleton = rtp ? sip_rfc3264_prepare_answer(offer) : std::nullopt;
  auto answer = skeleton ? sdp_message_parse(*skeleton) : std::nullopt;
  if (!answer) return std::nullopt;
  set_session_lines(*answer, phone_of(c), *rtp);
  return answer_draft{std::move(*answer), *rtp};
}

// The far end's packet time, else the one that we have.
int ptime_for(const call& c, const sdp_message& offer) {
  const int offered = sdp_get_ptime(offer);
  return offered > 0 ? offered : c.gi_set_ptime;
}

// The T.38 answer: the fax stream taken up, every other one declined in its place.
std::optional<sdp_message> line_create_t38_answer(call& c, const sdp_message& offer) {
  auto draft = draft_answer(c, offer);
  if (!draft) return std::nullopt;
  sdp_message& answer = draft->sdp;
  const sdp_media* fax = fax_stream(offer);
  if (fax == nullptr) return std::nullopt;
  const auto position = static_cast<size_t>(fax - offer.m_medias.data());
  sdp_media& image = answer.m_medias.at(position);
  image.m_port = port_text(draft->rtp);
  image.m_payloads = {"t38"};
  offer_acrypt_key(answer, static_cast<int>(position));
  sip_rfc3264_decline_rest(offer, answer);
  return std::move(answer);
}

// Holding a stream that went both ways leaves it sendonly, and one that only came to us inactive
// (RFC 3264 section 8.4).
void hold_stream(const sdp_message& sdp, sdp_media& stream) {
  const std::string_view before = sdp_media_direction(sdp, stream);
  const bool came_only = before == "recvonly" || before == "inactive";
  std::erase_if(stream.a_attributes, sdp_is_direction);
  stream.a_attributes.push_back({came_only ? "inactive" : "sendonly"});
}

}  // namespace

void codec_set_init(sip_rfc3264& set, std::span<const device_info> devices) {
  sip_rfc3264_reset_media(set);
  mg_map_reset();
  for (const device_info& device : devices) {
    if (!iequals(device.kind, "audio")) continue;
    for (const media_fmt& fmt : device.fmts) {
      if (const mg_item* codec = mg_map_offer(fmt.name)) add_media(set, codec->pt, codec->sdp_name);
    }
  }
  if (gi_outband_dtmf_type == DTMF_RFC2833) add_media(set, gi_dtmf_pt, TELEPHONE_EVENT);
  sip_rfc3264_print_codecs(set);
  mg_map_print();
}

void line_media_init(line& l) {
  codec_set_init(l.rfc3264, mgcli_getinfo(*l.mgcli).devices);
}

std::optional<sdp_message> line_create_sdp_with_call(call& c) {
  sdp_media audio{.m_media = "audio", .m_proto = std::string(AUDIO_TRANSPORT)};
  for (int n = 0; const sdp_media* codec = sip_rfc3264_get(codecs_of(c), n); ++n) {
    LOG_FMT("ls_pos1 = %d", n);
    if (n > 0) LOG_MSG("found same media!");
    audio.m_payloads.push_back(codec->m_payloads.front());
    audio.a_attributes.push_back(codec->a_attributes.front());
  }
  if (audio.m_payloads.empty()) return std::nullopt;
  auto offer = describe(c, std::move(audio));
  if (!offer) {
    LOG_MSG("get channel info error!");
    return std::nullopt;
  }
  filter_sdp(*offer, c.gi_set_ptime);
  return offer;
}

std::optional<sdp_message> line_create_sdp(call& c) {
  auto offer = line_create_sdp_with_call(c);
  if (offer) offer_acrypt_key(*offer);
  return offer;
}

std::optional<sdp_message> line_create_t38_sdp(call& c) {
  auto sdp = describe(c, {.m_media = "image", .m_proto = "udptl", .m_payloads = {"t38"}});
  if (!sdp) return std::nullopt;
  offer_acrypt_key(*sdp, static_cast<int>(fax_stream(*sdp) - sdp->m_medias.data()));
  c.i_t38 = true;
  return sdp;
}

sdp_message line_create_hold_sdp(const sdp_message& sdp) {
  sdp_message hold = sdp;
  hold.c_connection = sdp_connection{"IN", "IP4", "0.0.0.0"};
  for (sdp_media& stream : hold.m_medias) {
    if (!sdp_media_is_off(stream)) hold_stream(sdp, stream);
  }
  return hold;
}

std::optional<sdp_message> line_create_local_sdp(call& c, const sdp_message& offer) {
  auto draft = draft_answer(c, offer);
  if (!draft) return std::nullopt;
  sdp_message& answer = draft->sdp;

  const auto position = answer_audio(codecs_of(c), offer, answer);
  if (!position) return std::nullopt;
  sdp_media& audio = answer.m_medias[static_cast<size_t>(*position)];
  take_offered_event_number(audio, offer.m_medias[static_cast<size_t>(*position)]);
  if (gi_outband_dtmf_type == DTMF_RFC2833 && event_payload_type(audio) < 0) {
    audio.a_attributes.push_back(rtpmap(c.i_dtmf_pt, TELEPHONE_EVENT));
  }
  media_port_set(answer, offer, &audio, draft->rtp);
  sdp_set_acrypt_key(answer, offer);
  c.gi_set_ptime = ptime_for(c, offer);
  filter_sdp(answer, c.gi_set_ptime);
  return std::move(answer);
}

bool sdp_ends_every_stream(const sdp_message& offer) {
  return !offer.m_medias.empty() &&
         std::all_of(offer.m_medias.begin(), offer.m_medias.end(), sdp_media_is_off);
}

std::optional<sdp_message> line_create_declined_sdp(call& c, const sdp_message& offer) {
  auto draft = draft_answer(c, offer);
  if (!draft) return std::nullopt;
  media_port_set(draft->sdp, offer, nullptr, draft->rtp);
  return std::move(draft->sdp);
}

std::optional<sdp_message> call_create_local_sdp(call& c, const sdp_message& offer) {
  if (!is_t38(line_of(c), offer)) return line_create_local_sdp(c, offer);
  auto answer = line_create_t38_answer(c, offer);
  if (answer) c.gi_set_ptime = ptime_for(c, offer);
  return answer;
}

void call_set_local_sdp(call& c, sdp_message sdp) {
  c.i_t38 = is_t38(line_of(c), sdp);
  c.local_sdp = std::move(sdp);
}

std::optional<std::string> sdp_refusal_warning(call& c, const sdp_message& offer) {
  if (!local_rtp_address(c)) return std::nullopt;
  bool of_our_type = false;
  bool on_our_transport = false;
  for (const sdp_media& stream : offer.m_medias) {
    if (sdp_media_is_off(stream) || !sdp_media_is(stream, "audio")) continue;
    of_our_type = true;
    on_our_transport = on_our_transport || iequals(stream.m_proto, AUDIO_TRANSPORT);
  }
  const auto warning = [&](std::string_view code, std::string_view text) {
    return concat({code, " ", phone_of(c).s_public_addr, " \"", text, "\""});
  };
  if (!of_our_type) return warning("304", "Media type not available");
  if (!on_our_transport) return warning("302", "Incompatible transport protocol");
  return warning("305", "Incompatible media format");
}

bool set_call_sdp_body(sip_message& message, call& c, const std::optional<sdp_message>& sdp) {
  if (!sdp) return false;
  sdp_message sent = *sdp;
  if (const auto& before = c.sdp_sent) {
    sdp_message_o_origin_set(sent, before->o_username, before->o_sess_id, before->o_sess_version,
                             before->o_nettype, before->o_addrtype, before->o_addr);
    if (sent != *before) {
      sent.o_sess_version =
          std::to_string(uint64_t{parse_decimal(before->o_sess_version).value_or(0)} + 1);
    }
  }
  if (!set_sdp_body(message, sent)) return false;
  c.sdp_sent = std::move(sent);
  return true;
}

bool is_t38(const line& l, const sdp_message& sdp) {
  return l.i_t38 && fax_stream(sdp) != nullptr;
}

int get_sdp_payload_type(const sdp_message& sdp) {
  for (const sdp_media& media : sdp.m_medias) {
    if (!sdp_media_is(media, "audio") || sdp_media_is_off(media)) continue;
    const auto format = event_format(media);
    return format ? to_int(*format) : -1;
  }
  return -1;
}

void sdp_set_acrypt_key(sdp_message& local, const sdp_message& remote) {
  const std::string_view type = sdp_message_k_keytype_get(remote, 0);
  if (gi_fast_crypt == 0 || type.empty()) return;
  LOG_FMT("ls_ktype=%.*s", LOG_VIEW(type));
  if (type == ACRYPT_KEY_TYPE) offer_acrypt_key(local);
}

}  // namespace fxsipd
