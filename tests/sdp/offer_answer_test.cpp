#include <gtest/gtest.h>

#include <algorithm>

#include "sdp/codec_set.h"
#include "sip/sdp/sip_rfc3264.h"

namespace fxsipd {
namespace {

const std::string skeleton_head =
    "v=0\r\no=userX 20000001 20000001 IN IP4 TOREPLACE\r\ns=-\r\nc=IN IP4 TOREPLACE\r\nt=0 0\r\n";

sdp_message offer_of(const std::string& lines) {
  return sdp_message_parse("v=0\no=- 1 1 IN IP4 10.0.0.1\nt=0 0\n" + lines + "\n").value();
}

std::string numbers_of(const std::vector<const sdp_media*>& codecs) {
  std::string numbers;
  for (const sdp_media* codec : codecs) {
    numbers += (numbers.empty() ? "" : " ") + codec->m_payloads.at(0);
  }
  return numbers;
}

std::string walk(const sip_rfc3264& set) {
  std::vector<const sdp_media*> codecs;
  for (int i = 0; !sip_rfc3264_endof_media(set, i); ++i) codecs.push_back(sip_rfc3264_get(set, i));
  return numbers_of(codecs);
}

TEST(codec_set, a_hole_ends_the_walk_of_its_table_but_not_the_matching) {
  sip_rfc3264 set = typical_codec_set();
  ASSERT_TRUE(sip_rfc3264_add_t38_media(set, make_codec("t38", "fax", "image")));
  ASSERT_TRUE(sip_rfc3264_add_video_media(set, make_codec("34", "H263/90000", "video")));
  EXPECT_EQ(walk(set), "0 8 4 18 101 34 t38");

  ASSERT_TRUE(sip_rfc3264_del_audio_media(set, 1));
  ASSERT_TRUE(sip_rfc3264_del_video_media(set, 0));
  EXPECT_EQ(walk(set), "0 t38");
  EXPECT_EQ(numbers_of(sip_rfc3264_match_audio(set, {.m_payloads = {"18", "8", "0"}})), "18 0");

  ASSERT_TRUE(sip_rfc3264_add_audio_media(set, make_codec("3", "GSM/8000")));
  ASSERT_TRUE(sip_rfc3264_del_t38_media(set, 0));
  EXPECT_EQ(walk(set), "0 3 4 18 101");
  sip_rfc3264_reset_media(set);
  EXPECT_EQ(walk(set), "");
}

TEST(codec_set, slots_are_limited) {
  sip_rfc3264 set;
  EXPECT_TRUE(sip_rfc3264_del_audio_media(set, 99));
  for (const int slot : {-2, 100}) {
    EXPECT_FALSE(sip_rfc3264_add_audio_media(set, {}, slot));
    EXPECT_FALSE(sip_rfc3264_del_audio_media(set, slot));
  }
  EXPECT_FALSE(sip_rfc3264_add_t38_media(set, {}, 2));
  EXPECT_TRUE(sip_rfc3264_add_audio_media(set, {}, 99));
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(sip_rfc3264_add_audio_media(set, {}));
  EXPECT_FALSE(sip_rfc3264_add_audio_media(set, {}));
}

TEST(codec_set, is_printed_table_by_table) {
  sip_rfc3264 set;
  sip_rfc3264_add_audio_media(set, make_codec("0", "PCMU/8000"), 3);
  sip_rfc3264_add_t38_media(set, {"image", "9", "", "udptl"});
  testing::internal::CaptureStdout();
  sip_rfc3264_print_codecs(set);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Audio codecs Supported:\n\tm=audio - RTP/AVP 0\n\ta=rtpmap:0 PCMU/8000\n\n"
            "Video codecs Supported:\nt38 configs Supported:\nm=image 9 udptl X\n\n"
            "Application config Supported:\n");
}

TEST(offer_answer, offered_audio_formats_find_local_codecs) {
  const sip_rfc3264 set = typical_codec_set();
  const struct {
    const char *offered, *matched;
  } cases[] = {
      {"18 9 8 0", "18 8 0"},
      {"00", ""},
      {"96\na=RTPMAP:96 pcmu/8000/1", "0"},
      {"96\na=rtpmap:96 PCMA", "8"},
      {"96\na=rtpmap:96 PCMU/16000", ""},
      {"0\na=rtpmap:0 opus/48000", ""},
      {"0\na=rtpmap:0", ""},
      {"0\na=fmtp:0 PCMA/8000", "0"},
      {"4\na=rtpmap:4 G723/8000", "4"},
      {"98 18\na=rtpmap:98 G729a/8000", "18 18"},
      {"9 96\na=rtpmap:96 PCMA/8000\na=rtpmap:9 G722/8000", "8"},
      {"1 101\na=rtpmap:101 telephone-event/8000", "101"},
      {"8 80\na=rtpmap:80 opus/48000", "8"},
  };
  for (const auto& c : cases) {
    const sdp_message offer = offer_of(std::string("m=AUDIO 4 RTP/AVP ") + c.offered);
    EXPECT_EQ(numbers_of(sip_rfc3264_match(set, offer, 0).value().audio), c.matched) << c.offered;
  }
}

TEST(offer_answer, each_media_type_has_its_own_table_and_video_names_match_whole) {
  sip_rfc3264 set = typical_codec_set();
  sip_rfc3264_add_video_media(set, make_codec("34", "H263/90000", "video"));
  const sdp_message offer = offer_of(
      "m=video 4 RTP/AVP 0 34 96 97\na=rtpmap:96 h263/90000\na=rtpmap:97 H263\nm=image 6 udptl 0");
  const auto video = sip_rfc3264_match(set, offer, 0).value();
  EXPECT_EQ(numbers_of(video.audio), "");
  EXPECT_EQ(numbers_of(video.video), "34 34");
  EXPECT_EQ(numbers_of(sip_rfc3264_match(set, offer, 1).value().audio), "");
  EXPECT_FALSE(sip_rfc3264_match(set, offer, 2));
  EXPECT_FALSE(sip_rfc3264_match(set, offer, SDP_SESSION));
}

// An answer keeps the offered transport (RFC 3264 section 6), and our codecs are on RTP/AVP.
TEST(offer_answer, a_codec_matches_only_on_its_own_transport) {
  const sip_rfc3264 set = typical_codec_set();
  const sdp_message offer =
      offer_of("m=audio 4 RTP/SAVP 0 8\nm=audio 6 RTP/AVPF 0\nm=audio 8 rtp/avp 8 0");
  EXPECT_EQ(numbers_of(sip_rfc3264_match(set, offer, 0).value().audio), "");
  EXPECT_EQ(numbers_of(sip_rfc3264_match(set, offer, 1).value().audio), "");
  EXPECT_EQ(numbers_of(sip_rfc3264_match(set, offer, 2).value().audio), "8 0");
}

TEST(offer_answer, a_huge_offer_does_not_multiply_the_trace) {
  sdp_media offered;
  offered.m_payloads.assign(1000, "0");
  offered.a_attributes.assign(1000, {"x"});
  const sip_rfc3264 set = typical_codec_set();
  testing::internal::CaptureStderr();
  EXPECT_EQ(sip_rfc3264_match_audio(set, offered).size(), 128u);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_LT(std::count(trace.begin(), trace.end(), '\n'), 2000);
}

TEST(offer_answer, the_skeleton_mirrors_times_and_directions) {
  const struct {
    const char *offered, *answered;
  } cases[] = {
      {"t=1 2\nr=3 4 0\nr=5 6 0", "t=1 2\r\nr=3 4 0\r\nr=5 6 0\r\n"},
      {"a=sendonly\nm=audio 4/2 RTP/AVP 0", "m=audio X RTP/AVP \r\na=recvonly\r\n"},
      {"a=inactive\nm=audio 4 RTP/AVP 0\na=sendrecv", "m=audio X RTP/AVP \r\n"},
      {"m=audio 4 RTP/AVP 0\na=rtcp-mux\na=SendOnly", "m=audio X RTP/AVP \r\na=recvonly\r\n"},
      {"m=audio 4 RTP/AVP 0\na=sendonly:x\na=recvonly", "m=audio X RTP/AVP \r\na=sendonly\r\n"},
      {"m=audio 4 RTP/AVP 0\na=sendrecv\na=inactive", "m=audio X RTP/AVP \r\n"},
      {"m=audio 4 RTP/AVP 0\na=inactive", "m=audio 0 RTP/AVP \r\na=inactive\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sip_rfc3264_prepare_answer(offer_of(c.offered)), skeleton_head + c.answered);
  }
  EXPECT_EQ(sip_rfc3264_prepare_answer({.t_descrs = {{"5"}}}), skeleton_head);
}

TEST(offer_answer, the_skeleton_fails_without_room_or_with_an_unwritable_media) {
  EXPECT_FALSE(sip_rfc3264_prepare_answer({}, skeleton_head.size() + 1));
  EXPECT_EQ(sip_rfc3264_prepare_answer({}, skeleton_head.size() + 2), skeleton_head);
  for (const char* protocol : {"", "RTP/AVP 0\r\na=evil"}) {
    sdp_message offer = offer_of("m=audio 4 RTP/AVP 0");
    offer.m_medias[0].m_proto = protocol;
    EXPECT_FALSE(sip_rfc3264_prepare_answer(offer));
  }
}

TEST(offer_answer, the_answer_has_local_numbers_and_declines_the_other_lines) {
  const sip_rfc3264 set = typical_codec_set();
  const sdp_message offer = offer_of(
      "m=audio 2 RTP/AVP 9 3\nm=audio 4 RTP/AVP 98 8\na=rtpmap:98 G729a/8000\nm=image 6 udptl t38");
  sdp_message answer = sdp_message_parse(sip_rfc3264_prepare_answer(offer).value()).value();
  const auto matches = sip_rfc3264_match(set, offer, 1).value();
  for (const sdp_media* codec : matches.audio) {
    EXPECT_TRUE(sip_rfc3264_complete_answer(offer, answer, *codec, 1));
  }

  const sdp_media codec = make_codec("0", "PCMU/8000");
  EXPECT_FALSE(sip_rfc3264_complete_answer(offer, answer, codec, SDP_SESSION));
  EXPECT_FALSE(sip_rfc3264_complete_answer(offer, answer, codec, 3));
  EXPECT_FALSE(sip_rfc3264_complete_answer(offer, answer, {.m_payloads = {"0"}}, 1));
  EXPECT_FALSE(sip_rfc3264_complete_answer(offer, answer, {.a_attributes = codec.a_attributes}, 1));

  sip_rfc3264_decline_rest(offer, answer);
  EXPECT_EQ(sdp_message_to_str(answer),
            skeleton_head +
                "m=audio 0 RTP/AVP 9\r\n"
                "m=audio X RTP/AVP 18 8\r\na=rtpmap:18 G729/8000\r\na=rtpmap:8 PCMA/8000\r\n"
                "m=image 0 udptl t38\r\n");
}

}  // namespace
}  // namespace fxsipd
