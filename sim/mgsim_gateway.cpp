/*
 * Turns one request payload into one reply packet and keeps the state that requests change. The
 * answer method parses the payload, describes it for the report, gives the connection a session if
 * it needs one, and then either returns a planned fault or lets carry_out act and fill the reply.
 * Sessions live in the peer that the caller passes in, but the RTP ports are shared by all of
 * them: open_channel takes one, and closing the channel or disconnecting the peer must give it
 * back.
 */
#include "sim/mgsim_gateway.h"

#include <algorithm>
#include <array>

#include "core/address.h"
#include "core/text.h"
#include "sim/process.h"

namespace fxsipd {

// The fields of any request; those of other types stay empty.
struct mgsim_gateway::request {
  uint8_t type = 0;
  bool well_formed = false;
  uint32_t channel = 0;
  channel_info info;
  mg_channel_mode mode = MG_CHANNEL_OFF;
  mgcli_event event;
  std::string name;
  std::string value;
};

namespace {

using std::to_string;

constexpr uint8_t ERROR_TYPE = 0;
// Indexed by mg_channel_mode. The parser also takes the size as its limit, so at() in describe
// stays in range.
constexpr std::array<std::string_view, 3> mode_names = {"off", "on", "conference"};

mgsim_reply packet(std::span<const uint8_t> payload) {
  mgsim_reply reply{.bytes = std::vector<uint8_t>(sizeof(uint16_t) + payload.size())};
  wire_writer writer(reply.bytes);
  writer.u16(payload.size());
  writer.bytes(payload);
  return reply;
}

// The vector starts as zeros, so the terminator needs only its room. For "malformed" the payload
// is 1 + 9 + 1 = 11 bytes, and the packet 13 with the length.
mgsim_reply error_packet(std::string_view text, bool terminated = true) {
  std::vector<uint8_t> payload(1 + text.size() + (terminated ? 1 : 0));
  payload[0] = ERROR_TYPE;
  std::copy(text.begin(), text.end(), payload.begin() + 1);
  return packet(payload);
}

mgsim_reply faulty_reply(mgsim_fault fault, uint8_t type) {
  switch (fault) {
    case mgsim_fault::refuse:
      return error_packet("refused on purpose");
    case mgsim_fault::unterminated:
      return error_packet("refused on purpose", false);
    case mgsim_fault::rubbish:
      return packet(std::vector<uint8_t>(300, '?'));
    case mgsim_fault::empty:
      return packet({});
    case mgsim_fault::cut_short:  // Begins like a success.
      // The length promises more than the three bytes that follow it, so the client still expects
      // the rest when the connection closes.
      return {.bytes = {40, 0, static_cast<uint8_t>(type + 1), 1, 0}, .hang_up = true};
    default:
      return {.hang_up = true};
  }
}

std::string describe_channel(const channel_info& info) {
  std::string text;
  const auto add = [&](std::string_view label, const std::optional<sockaddr_in>& address) {
    if (address) text += concat({" ", label, " ", endpoint_text(*address)});
  };
  add("local", info.local_rtp);
  add("local-rtcp", info.local_rtcp);
  add("remote", info.remote_rtp);
  add("remote-rtcp", info.remote_rtcp);
  if (const auto& fmt = info.fmt) {
    text += concat({" format ", fmt->name, " pt ", to_string(fmt->pt)});
    if (fmt->frames_per_packet != 0)
      text += concat({" frames ", to_string(fmt->frames_per_packet)});
  }
  return text;
}

std::string describe_event(const mgcli_event& event) {
  if (event.type == MG_EVENT_DTMF && event.data.size() == 2) {
    // The first byte is the payload type and the second the digit: 101 and '5' give "dtmf 5 pt
    // 101".
    return concat({"dtmf ", text_of(event.data).substr(1), " pt ", to_string(event.data[0])});
  }
  return concat({"event ", to_string(event.type), " of ", to_string(event.data.size()), " bytes"});
}

// What the request leaves out keeps its value. An rfc2833 format leaves the audio format in place,
// and as info does not hold it, the reply to the request does not show it.
void configure(mgsim_channel& channel, const channel_info& wanted) {
  if (wanted.remote_rtp) channel.info.remote_rtp = wanted.remote_rtp;
  if (wanted.remote_rtcp) channel.info.remote_rtcp = wanted.remote_rtcp;
  if (!wanted.fmt) return;
  if (wanted.fmt->name == "rfc2833") {
    channel.dtmf_pt = wanted.fmt->pt;
  } else {
    channel.info.fmt = wanted.fmt;
  }
}

// Drops the oldest entry once the list is full. The test for equality is enough because these
// lists grow only here, by one entry at a time.
template <class List, class T>
void append_bounded(List& list, T entry) {
  if (list.size() == MGSIM_HISTORY) list.erase(list.begin());
  list.push_back(std::move(entry));
}

}  // namespace

mgsim_gateway::request mgsim_gateway::parse(std::span<const uint8_t> payload) {
  wire_reader reader(payload);
  request asked{.type = reader.u8()};
  switch (asked.type) {
    case MG_MSG_HELLO:
      break;
    case MG_MSG_OPEN_CHANNEL:
      reader.advance(decode_channel_info(reader.rest(), asked.info));
      asked.channel = asked.info.id;
      break;
    case MG_MSG_SET_CHANNEL_INFO:
      asked.channel = reader.u32();
      reader.advance(decode_channel_info(reader.rest(), asked.info));
      break;
    case MG_MSG_SET_CHANNEL_ENABLE:
      asked.channel = reader.u32();
      asked.mode = static_cast<mg_channel_mode>(reader.u8());
      if (asked.mode >= mode_names.size()) reader.fail();
      break;
    case MG_MSG_CLOSE_CHANNEL:
      asked.channel = reader.u32();
      break;
    case MG_MSG_SEND_EVENT: {
      asked.event.type = reader.u8();
      asked.event.channel = asked.channel = reader.u32();
      const auto data = reader.take(reader.u16());
      asked.event.data.assign(data.begin(), data.end());
      break;
    }
    case MG_MSG_SET_SESSION_ATTR:
      asked.name = text_of(reader.take(reader.u8()));
      asked.value = text_of(reader.take(reader.u8()));
      break;
    default:
      reader.fail();
  }
  if (asked.info.fmt && asked.info.fmt->name.empty()) reader.fail();
  // Bytes left over are an error too: a close is 1 + 4 bytes, and a sixth makes it malformed.
  asked.well_formed = reader.ok() && reader.rest().empty();
  return asked;
}

std::string mgsim_gateway::describe(const request& asked) {
  // The fields may be half filled here, so the line names only the type.
  if (!asked.well_formed) return concat({"request ", to_string(asked.type)});
  const std::string channel = concat({"channel ", to_string(asked.channel)});
  switch (asked.type) {
    case MG_MSG_OPEN_CHANNEL:
      return concat({"open ", channel, describe_channel(asked.info)});
    case MG_MSG_SET_CHANNEL_INFO:
      return concat({"set ", channel, describe_channel(asked.info)});
    case MG_MSG_SET_CHANNEL_ENABLE:
      return concat({"switch ", channel, " ", mode_names.at(asked.mode)});
    case MG_MSG_CLOSE_CHANNEL:
      return concat({"close ", channel});
    case MG_MSG_SEND_EVENT:
      return concat({"send ", channel, " ", describe_event(asked.event)});
    case MG_MSG_SET_SESSION_ATTR:
      return concat({"attribute ", asked.name, "=", asked.value});
    default:
      return "hello";
  }
}

mgsim_reply mgsim_gateway::answer(mgsim_peer& peer, std::span<const uint8_t> payload) {
  ++requests;
  const request asked = parse(payload);
  std::string line = describe(asked);
  if (asked.type == MG_MSG_HELLO) {
    peer.greeted = true;
  } else {
    // Even a malformed request, or one about to fail on purpose, opens the session and uses up a
    // number.
    if (!peer.session) peer.session = mgsim_session{.number = ++sessions_opened};
    line = concat({"session ", to_string(peer.session->number), ": ", line});
  }

  if (const mgsim_fault kind = take_fault(asked.type); kind != mgsim_fault::none) {
    report(concat({line, " (failed on purpose)"}));
    return faulty_reply(kind, asked.type);
  }

  std::array<uint8_t, 2048> room;
  wire_writer reply(room);
  reply.u8(asked.type + 1U);
  const std::string_view refusal = carry_out(peer, asked, reply);
  if (!refusal.empty()) {
    report(concat({line, " (refused: ", refusal, ")"}));
    return error_packet(refusal);
  }
  report(std::move(line));
  return packet(reply.done());
}

void mgsim_gateway::disconnect(mgsim_peer& peer) {
  // Only a session can hold ports, and one that has been reset is not reported twice.
  if (!peer.session) return;
  for (const mgsim_channel& channel : peer.session->channels) release_port(channel);
  report(concat({"session ", to_string(peer.session->number), ": closed"}));
  peer.session.reset();
}

mgsim_fault mgsim_gateway::take_fault(uint8_t type) {
  // Requests of another type do not use up the count: with a fault set for two opens, a greeting
  // between them leaves it at 1. The constant always is -1, which is neither counted down nor
  // equal to 0, so that fault lasts until it is replaced.
  if (fault.times == 0 || (fault.request && *fault.request != type)) return mgsim_fault::none;
  if (fault.times != mgsim::always) --fault.times;
  return fault.kind;
}

void mgsim_gateway::report(std::string line) {
  // This runs while mgsim holds its lock, which one thread cannot take twice, so the callback must
  // not call back into it.
  if (options.report) options.report(line);
  append_bounded(history, std::move(line));
}

std::string_view mgsim_gateway::carry_out(mgsim_peer& peer, const request& asked,
                                          wire_writer& reply) {
  if (!asked.well_formed) return "malformed";
  if (asked.type == MG_MSG_HELLO) return greet(reply);

  // By now answer has made the session for everything but a greeting, which returned above.
  mgsim_session& session = *peer.session;
  if (asked.type == MG_MSG_SET_SESSION_ATTR) {
    session.attrs[asked.name] = asked.value;
    return {};
  }

  // Channel numbers belong to a session, so two sessions can each have a channel 1.
  const auto channel =
      std::find_if(session.channels.begin(), session.channels.end(),
                   [&](const mgsim_channel& open) { return open.info.id == asked.channel; });
  if (channel == session.channels.end()) {
    return asked.type == MG_MSG_OPEN_CHANNEL ? open_channel(session, asked, reply)
                                             : "no such channel";
  }
  switch (asked.type) {
    case MG_MSG_SET_CHANNEL_INFO:
      configure(*channel, asked.info);
      reply.u32(asked.channel);
      // Sends back the channel as it now stands, not just what the request changed.
      reply.advance(encode_channel_info(channel->info, reply.rest()));
      return {};
    case MG_MSG_SET_CHANNEL_ENABLE:
      channel->mode = asked.mode;
      return {};
    case MG_MSG_CLOSE_CHANNEL:
      // Must come before the erase, which destroys the channel that names the port.
      release_port(*channel);
      session.channels.erase(channel);
      return {};
    case MG_MSG_SEND_EVENT:
      append_bounded(channel->events, asked.event);
      return {};
    default:
      // Only an open gets here, as the other well-formed types are handled above.
      return "channel already open";
  }
}

std::string_view mgsim_gateway::greet(wire_writer& reply) const {
  device_info device{.kind = "audio", .name = "dsp"};
  for (const std::string& codec : options.codecs) {
    device.fmts.push_back({.name = codec, .pt = MG_PT_BY_NAME, .clock_rate = 8000});
  }
  reply.advance(encode_media_gateway_info({.name = "mgsim", .devices = {device}}, reply.rest()));
  return reply.ok() ? "" : "bad codec list";
}

std::string_view mgsim_gateway::open_channel(mgsim_session& session, const request& asked,
                                             wire_writer& reply) {
  const auto host = parse_in_addr(options.rtp_host);
  // An odd start is rounded up: 10001 gives 10002. As an int, the port can pass 65535 without
  // wrapping, so the search ends. The last pair that can be given is 65534 and 65535.
  int port = options.first_rtp_port + options.first_rtp_port % 2;
  while (port < UINT16_MAX && rtp_ports_.contains(static_cast<uint16_t>(port))) port += 2;
  if (!host || port >= UINT16_MAX) return "no RTP address";
  rtp_ports_.insert(static_cast<uint16_t>(port));

  mgsim_channel& channel = session.channels.emplace_back();
  channel.info = {.id = asked.info.id,
                  .param_a = asked.info.param_a,
                  .param_b = asked.info.param_b,
                  .local_rtp = make_sockaddr_in(*host, static_cast<uint16_t>(port)),
                  .local_rtcp = make_sockaddr_in(*host, static_cast<uint16_t>(port + 1))};
  configure(channel, asked.info);
  reply.advance(encode_channel_info(channel.info, reply.rest()));
  return {};
}

void mgsim_gateway::release_port(const mgsim_channel& channel) {
  // Every channel in a session came from open_channel, which sets local_rtp, and configure never
  // changes it, so the value is there and is the port that was taken.
  rtp_ports_.erase(ntohs(channel.info.local_rtp->sin_port));
}

}  // namespace fxsipd
