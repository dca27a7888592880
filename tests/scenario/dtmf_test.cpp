// Keys pressed during a call, at either end.
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;
using dtmf = scenario;

constexpr const char* RELAY = "application/dtmf-relay";
constexpr const char* EVENT = "audio/telephone-event";

void send_info(sip_leg& call, std::string_view type, std::string body, place where = {}) {
  call.request("INFO", {{concat({"Content-Type: ", type})}, std::move(body)});
  call.expect("200 INFO", where);
}

struct mode_case {
  const char* name;
  const char* mode;
  texts to_gateway;
  const char* info_type;
  texts info_bodies;
};
using dtmf_sending = scenario_with<mode_case>;

TEST_P(dtmf_sending, sends_the_first_key_of_a_valid_text) {
  start_registered({"--obddtmf", GetParam().mode});
  sip_leg call = server.open();
  call.request("INVITE", {.body = call.sdp({"0 96", {"rtpmap:96 telephone-event/8000"}})});
  phone.send("hd").take();
  call.ack(call.expect_each({"100", "180", "200"}));
  phone.gateway.take_history();

  phone.send("52").send("1A").send(" 7").send("#").expect_nothing();
  EXPECT_EQ(phone.gateway.take_history(), GetParam().to_gateway);
  int cseq = 0;
  for (const std::string& body : GetParam().info_bodies) {
    const sip_text info = call.accept("INFO sip:far@127.0.0.2:5060");
    EXPECT_EQ(info.header("Content-Type"), GetParam().info_type);
    EXPECT_EQ(info.body(), body);
    EXPECT_GT(info.cseq(), std::exchange(cseq, info.cseq()));
  }
  hang_up(phone, call);
}

// An event is its number, the volume, and the duration of 160 (RFC 2833 section 3.5).
INSTANTIATE_TEST_SUITE_P(
    modes, dtmf_sending,
    testing::ValuesIn(std::vector<mode_case>{
        {"in_band", "0"},
        {"rfc2833",
         "1",
         {"session 1: send channel 1 dtmf 5 pt 96", "session 1: send channel 1 dtmf # pt 96"}},
        {"info", "2", {}, RELAY, {"Signal=5\r\nDuration=160\r\n", "Signal=#\r\nDuration=160\r\n"}},
        {"info_event", "3", {}, EVENT, {"\x05\x07\x00\xa0"s, "\x0b\x07\x00\xa0"s}}}),
    case_name);

TEST_F(dtmf, caller_asks_for_info_in_the_second_value_of_accept) {
  struct row {
    const char* accept;
    bool told;
    bool by_info;
  };
  start_registered({"--obddtmf", "1"});
  for (const row& each : {row{"application/sdp, Application/DTMF-Relay", true, true},
                          row{"application/dtmf-relay, application/sdp", true, false},
                          row{"application/sdp", false, false}}) {
    SCOPED_TRACE(each.accept);
    sip_leg call = server.call("1001", "555", {{concat({"Accept: ", each.accept})}});
    EXPECT_EQ(phone.take().at(1), each.told ? "T_OB_DTMF 1" : "ci(555,Bob)");
    phone.send("hd");
    call.ack(call.expect_each({"100", "180", "200"}));

    phone.send("7");
    if (each.by_info) call.accept("INFO");
    EXPECT_EQ(phone.channel().events.size(), each.by_info ? 0U : 1U);
    hang_up(phone, call);
  }
}

// An offer may give telephone-event at several clock rates. Our answer has it at the rate of the
// codec, with the offer's number for it (RFC 4733 section 7.1.1; RFC 3264 section 6.1), and the
// gateway sends the keys with that number.
TEST_F(dtmf, keys_go_with_the_number_of_the_event_in_our_answer) {
  struct row {
    sdp_parts offer;
    const char* answered;
    int pt;
  };
  const row rows[] = {
      {{"0 99 100 96",
        {"rtpmap:99 telephone-event/48000", "rtpmap:100 telephone-event/16000",
         "rtpmap:96 telephone-event/8000"}},
       "m=audio 10000 RTP/AVP 0 96",
       96},
      {{"96 0 97 98",
        {"rtpmap:96 opus/48000/2", "rtpmap:97 telephone-event/48000",
         "rtpmap:98 TELEPHONE-EVENT/8000"}},
       "m=audio 10000 RTP/AVP 0 98",
       98},
  };
  start_registered({"--obddtmf", "1"});
  for (const row& each : rows) {
    SCOPED_TRACE(each.answered);
    sip_leg call = server.open();
    call.request("INVITE", {.body = call.sdp(each.offer)});
    phone.send("hd").take();
    const sip_text ok = call.expect_each({"100", "180", "200"});
    call.ack(ok);
    EXPECT_EQ(ok.body_line("m="), each.answered);
    EXPECT_EQ(ok.body_line("a=fmtp"), concat({"a=fmtp:", std::to_string(each.pt), " 0-15"}));
    EXPECT_EQ(phone.channel().dtmf_pt.value_or(0), each.pt);

    phone.send("5").expect_nothing();
    EXPECT_EQ(phone.channel().events.back().data.at(0),
              each.pt);  // The payload type, then the key.
    hang_up(phone, call);
  }
}

TEST_F(dtmf, received_info_becomes_at_most_one_text) {
  struct row {
    const char* type;
    std::string body;
    texts shown;
  };
  const row rows[] = {
      {RELAY, "Signal=5\r\nDuration=160\r\n", {"DTMF 5"}},
      {RELAY, "signal=  *", {"DTMF *"}},
      {RELAY, "Duration=160\rSignal=1\r\nSignal=2\r\n", {"DTMF 1"}},
      {RELAY, "Signal=\r\nSignal=3\r\n", {"DTMF 3"}},
      {RELAY, "Duration=160\r\nSignal=5", {}},
      {RELAY, "Signal=5\nphone-state: IDLE\n", {"DTMF 5"}},
      {"application/broadsoft",
       "play tone CallWaitingTone1\r\nCalling-Number: 777\r\n",
       {"SCRI 777 pending"}},
      {"application/broadsoft", "stop CallWaitingTone\r\n", {"SCRI"}},
      {EVENT, "\x00\x07\x00\xa0"s, {"DTMF 0"}},
      {EVENT, "\x0a\x87\x00\xa0"s, {"DTMF *"}},
      {EVENT, "\x0b\x07\x00\xa0"s, {"DTMF #"}},
      {EVENT, "\x0d\x0a\x0d\x0a"s, {"DTMF B"}},
      {EVENT, "\xff\x07\x00\xa0"s, {}},
      {RELAY, "", {}},
      {EVENT, "", {}},
  };
  start_registered({"--oldui"});
  sip_leg call = call_in(phone);
  for (const row& each : rows) {
    SCOPED_TRACE(each.body);
    send_info(call, each.type, each.body);
    phone.expect(each.shown);
  }
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
