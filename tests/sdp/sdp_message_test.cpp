#include "sip/sdp/sdp_message.h"

#include <gtest/gtest.h>

namespace fxsipd {
namespace {

using namespace std::string_literals;

const std::string origin = "o=- 1 2 IN IP4 10.0.0.1\r\n";
const std::string opening = "v=0\r\n" + origin;
const std::string head = opening + "t=0 0\r\n";

const std::string every_line_kind =
    "v=0\r\n"
    "o=jo 28 29 IN IP4 10.0.0.1\r\n"
    "s=A call\r\n"
    "i=About\r\n"
    "u=http://example.com/?a=b\r\n"
    "e=a@example.com\r\n"
    "e=b@example.com\r\n"
    "p=+1 555\r\n"
    "c=IN IP4 224.2.1.1/127/3\r\n"
    "b=AS:64\r\n"
    "t=1 2\r\n"
    "t=3 4\r\n"
    "r=7d 1h 0\r\n"
    "r=1d 1h 0\r\n"
    "z=28 -1h\r\n"
    "k=clear:a:b\r\n"
    "a=recvonly\r\n"
    "m=audio 5004/2 RTP/AVP 0 8\r\n"
    "i=Voice\r\n"
    "c=IN IP4 10.0.0.2\r\n"
    "c=IN IP4 224.2.1.2/16\r\n"
    "b=TIAS:8000\r\n"
    "k=X-ACrypt\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=fmtp:8 x=1\r\n"
    "m=image 9 udptl t38\r\n";

sdp_message full_description() {
  sdp_message sdp{.v_version = "0",
                  .s_name = "A call",
                  .i_info = "About",
                  .u_uri = "http://example.com/?a=b",
                  .e_emails = {"a@example.com", "b@example.com"},
                  .p_phones = {"+1 555"},
                  .c_connection = sdp_connection{"IN", "IP4", "224.2.1.1", "127", "3"},
                  .b_bandwidths = {{"AS", "64"}},
                  .t_descrs = {{"1", "2"}, {"3", "4", {"7d 1h 0", "1d 1h 0"}}},
                  .z_adjustments = "28 -1h",
                  .k_key = sdp_key{"clear", "a:b"},
                  .a_attributes = {{"recvonly"}}};
  sdp_message_o_origin_set(sdp, "jo", "28", "29", "IN", "IP4", "10.0.0.1");
  sdp.m_medias.push_back(
      {.m_media = "audio",
       .m_port = "5004",
       .m_number_of_port = "2",
       .m_proto = "RTP/AVP",
       .m_payloads = {"0", "8"},
       .i_info = "Voice",
       .c_connections = {{"IN", "IP4", "10.0.0.2"}, {"IN", "IP4", "224.2.1.2", "16"}},
       .b_bandwidths = {{"TIAS", "8000"}},
       .a_attributes = {{"rtpmap", "0 PCMU/8000"}, {"fmtp", "8 x=1"}},
       .k_key = sdp_key{"X-ACrypt"}});
  sdp.m_medias.push_back({"image", "9", "", "udptl", {"t38"}});
  return sdp;
}

TEST(sdp_text, every_line_kind_is_read_and_written) {
  EXPECT_EQ(sdp_message_parse(every_line_kind), full_description());
  EXPECT_EQ(sdp_message_to_str(full_description()), every_line_kind);
  EXPECT_EQ(sdp_message_clone(full_description()), full_description());
}

TEST(sdp_text, tolerated_input_is_read_as) {
  const std::string audio = "m=audio 4 RTP/AVP 0\r\n";
  const std::string address = "c=IN IP4 10.0.0.9\r\n";
  const struct {
    const char* what;
    std::string text, written;
  } cases[] = {
      {"name before origin", "v=0\r\ns=-\r\n" + origin + "t=0 0\r\n", opening + "s=-\r\nt=0 0\r\n"},
      {"second name wins", "v=0\r\ns=a\r\n" + origin + "s=b\r\nt=0 0\r\n",
       opening + "s=b\r\nt=0 0\r\n"},
      {"bare LF and CR", head + "a=x\na=y\ra=z\n", head + "a=x\r\na=y\r\na=z\r\n"},
      {"LF LF is one line end", head + "a=x\n\na=y\n", head + "a=x\r\na=y\r\n"},
      {"CR CR is a blank line", head + "a=x\r\ra=y\r", head + "a=x\r\n"},
      {"blank lines before t", "\r\n" + opening + "\r\n\r\nt=0 0\r\n", head},
      {"blank line after t", head + "\r\n" + audio, head},
      {"NUL ends the text", head + "\0"s + audio, head},
      {"text without =", head + "a=x\r\nword\r\nfooa=y\r\n", head + "a=x\r\na=y\r\n"},
      {"unknown line", head + "x=1\r\n" + audio, head},
      {"blank after formats", head + "m=audio 4 RTP/AVP 0 \r\n", head + audio},
      {"late session address", head + "a=x\r\n" + address + audio,
       opening + address + "t=0 0\r\na=x\r\n"},
      {"late media address", head + audio + "a=x\r\n" + address + "a=y\r\n" + audio,
       head + audio + address + "a=x\r\na=y\r\n"},
  };
  for (const auto& c : cases) {
    const auto sdp = sdp_message_parse(c.text);
    EXPECT_EQ(sdp ? sdp_message_to_str(*sdp) : "refused", c.written) << c.what;
  }
}

TEST(sdp_text, malformed_input_is_refused) {
  for (const std::string& text : {
           ""s,
           "=0\r\n" + head,
           origin + "t=0 0\r\n",
           "v=0\r\nt=0 0\r\n"s,
           "v=0\r\no=- 1 2 IN IP4\r\nt=0 0\r\n"s,
           "v=0\r\no=-  1 2 IN IP4 h\r\nt=0 0\r\n"s,
           opening,
           opening + "t=0 0",
           opening + "s=\r\nt=0 0\r\n",
           opening + "x=1\r\nt=0 0\r\n",
           opening + "r=1 2 3\r\nt=0 0\r\n",
           head + "a=x\0y\r\n"s,
       }) {
    EXPECT_FALSE(sdp_message_parse(text)) << text;
  }
  for (const char* line : {"word", "t=0", "a=x:", "a=:x", "k=clear:", "b=AS", "b=AS:", "c=IN IP4",
                           "c=IN IP4 /1", "c=IN IP4 h/", "c=IN IP4 h/1/", "m=audio 4",
                           "m=audio 4 RTP/AVP", "m=audio 4/ RTP/AVP 0", "m=audio 4 RTP/AVP 0  8"}) {
    EXPECT_FALSE(sdp_message_parse(head + line + "\r\n")) << line;
  }
}

TEST(sdp_text, no_value_adds_a_line_and_no_needed_part_is_left_out) {
  sdp_message sdp = full_description();
  sdp_media& media = sdp.m_medias[0];
  const std::vector<std::string*> needed = {&sdp.v_version,
                                            &sdp.o_username,
                                            &sdp.o_addr,
                                            &sdp.c_connection->c_addr,
                                            &sdp.b_bandwidths[0].b_bandwidth,
                                            &sdp.t_descrs[0].t_stop_time,
                                            &sdp.k_key->k_keytype,
                                            &media.m_port,
                                            &media.m_proto,
                                            &media.a_attributes[0].a_att_field};
  const std::vector<std::string*> optional = {&sdp.s_name,
                                              &sdp.e_emails[0],
                                              &sdp.t_descrs[1].r_repeats[0],
                                              &sdp.k_key->k_keydata,
                                              &media.m_payloads[1],
                                              &media.i_info,
                                              &media.a_attributes[0].a_att_value};

  for (const auto* fields : {&needed, &optional}) {
    for (std::string* field : *fields) {
      const std::string good = *field;
      for (const char bad : {'\r', '\n', '\0'}) {
        *field = good + bad + "a=evil";
        EXPECT_FALSE(sdp_message_to_str(sdp)) << good;
      }
      field->clear();
      EXPECT_EQ(sdp_message_to_str(sdp).has_value(), fields == &optional) << good;
      *field = good;
    }
  }
}

TEST(sdp_text, a_clone_fails_where_a_reader_would) {
  sdp_message sdp = sdp_message_parse(head + "m=audio X RTP/AVP \r\n").value();
  EXPECT_EQ(sdp_message_to_str(sdp), head + "m=audio X RTP/AVP\r\n");
  EXPECT_FALSE(sdp_message_clone(sdp));

  sdp = full_description();
  sdp.t_descrs.clear();
  EXPECT_TRUE(sdp_message_to_str(sdp));
  EXPECT_FALSE(sdp_message_clone(sdp));
}

TEST(sdp_positions, getters_keep_the_levels_apart) {
  const sdp_message sdp = full_description();
  EXPECT_FALSE(sdp_message_endof_media({}, SDP_SESSION));
  EXPECT_FALSE(sdp_message_endof_media(sdp, 1));
  EXPECT_TRUE(sdp_message_endof_media(sdp, 2));

  EXPECT_EQ(sdp_message_c_addr_get(sdp, SDP_SESSION, 5), "224.2.1.1");
  EXPECT_EQ(sdp_message_c_addr_get(sdp, 0, 1), "224.2.1.2");
  EXPECT_EQ(sdp_message_c_addr_get(sdp, 1, 0), "");
  EXPECT_EQ(sdp_message_k_keydata_get(sdp, SDP_SESSION), "a:b");
  EXPECT_EQ(sdp_message_k_keytype_get(sdp, 0), "X-ACrypt");
  EXPECT_EQ(sdp_message_k_keytype_get(sdp, 1), "");
  EXPECT_EQ(sdp_message_k_keytype_get(sdp, 2), "");
  EXPECT_EQ(sdp_message_i_info_get(sdp, 0), "Voice");
  EXPECT_EQ(sdp_message_bandwidth_get(sdp, SDP_SESSION, 0), &sdp.b_bandwidths[0]);
  EXPECT_EQ(sdp_message_attribute_get(sdp, 0, 1),
            sdp_media_find_attribute(sdp.m_medias[0], "FMTP"));
  EXPECT_EQ(sdp_message_attribute_get(sdp, 0, 2), nullptr);
  EXPECT_EQ(sdp_message_attribute_get(sdp, -2, 0), nullptr);

  EXPECT_EQ(sdp_message_find_media(sdp, "IMAGE"), &sdp.m_medias[1]);
  EXPECT_EQ(sdp_media_address(sdp, sdp.m_medias[0]), "10.0.0.2");
  EXPECT_EQ(sdp_media_address(sdp, sdp.m_medias[1]), "224.2.1.1");
}

TEST(sdp_positions, setters_store_nothing_at_an_absent_position) {
  sdp_message sdp = full_description();
  for (const int position : {-2, 2}) {
    EXPECT_FALSE(sdp_message_i_info_set(sdp, position, "x"));
    EXPECT_FALSE(sdp_message_c_connection_add(sdp, position, {"IN", "IP4", "h"}));
    EXPECT_FALSE(sdp_message_b_bandwidth_add(sdp, position, {"AS", "1"}));
    EXPECT_FALSE(sdp_message_k_key_set(sdp, position, {"prompt"}));
    EXPECT_FALSE(sdp_message_a_attribute_add(sdp, position, {"x"}));
    EXPECT_FALSE(sdp_message_a_attribute_del(sdp, position, "recvonly"));
    EXPECT_FALSE(sdp_message_r_repeat_add(sdp, position, "x"));
  }
  EXPECT_FALSE(sdp_message_m_payload_add(sdp, SDP_SESSION, "0"));
  EXPECT_EQ(sdp, full_description());
}

TEST(sdp_positions, deleting_takes_every_attribute_of_exactly_that_name) {
  sdp_message sdp = sdp_message_parse(head + "a=x:1\na=y\na=x\na=X\na=x:2\na=y\n").value();
  EXPECT_TRUE(sdp_message_a_attribute_del(sdp, SDP_SESSION, sdp.a_attributes[0].a_att_field));
  EXPECT_EQ(sdp_message_to_str(sdp), head + "a=y\r\na=X\r\na=y\r\n");
}

}  // namespace
}  // namespace fxsipd
