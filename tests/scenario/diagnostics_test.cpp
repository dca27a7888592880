// The diagnostic lines that the people who run a device read in its log.
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using diagnostics = scenario;

std::string t38_offer() {
  return "v=0\r\no=far 1 2 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
         "m=audio 0 RTP/AVP 0\r\nm=image 6000 udptl t38\r\na=T38FaxVersion:1\r\n";
}

TEST_F(diagnostics, info_and_media_lines) {
  start_registered({"--t38", "--obddtmf", "2"});
  sip_leg call = call_in(phone);
  EXPECT_TRUE(logged("\tname:ulaw\n")) << log;

  phone.send("5");
  call.accept("INFO");
  EXPECT_TRUE(logged("\tINFO:\n INFO sip:")) << log;

  call.request("INVITE", {.body = t38_offer()});
  call.ack(call.expect_each({"100", "200"}));
  for (const char* line : {"\tmedia audio\n", "\tmedia image\n", "\tname:t38fax\n"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
