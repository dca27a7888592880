// Calls between the line and baresip, through Kamailio.
#include "interop/interop.h"

namespace fxsipd {
namespace {

// The line sends its keys in INFO requests, and has no call waiting.
class baresip_call : public interop {
 protected:
  // baresip joins first and gets number 101, the line gets 102. Both pointers stay good for the
  // whole test because the fixture keeps its parties in lists, which do not move their elements.
  void SetUp() override {
    interop::SetUp();
    far = &add_baresip();
    line = &add_registered_device({"--obddtmf", "2", "--nowait"});
  }

  void line_holds_and_retrieves() {
    line->send(":hold").expect({"display HOLDING"});
    proxy->expect_authenticated("INVITE", *line);
    far->expect_audio("dir=recvonly");
    line->expect_silence();

    // The same command takes the call back. Hold and retrieval are separate INVITEs, and the proxy
    // has to challenge the line for both.
    line->send(":hold").expect({"callstate " + far->number});
    proxy->expect_authenticated("INVITE", *line);
    far->expect_audio_to(*line);
    line->expect_audio_to(*far);
  }

  // baresip holds by a=sendonly alone (RFC 3264 section 8.4), which holds the line as the address
  // 0.0.0.0 would: it stops sending until baresip takes the call up again.
  void baresip_holds_and_retrieves() {
    far->command("hold");
    // The resume below is a second offer, so the answer to this one has to be in first.
    far->expect_answer();
    far->expect_audio("dir=sendonly");
    line->expect({"music"});
    line->expect_silence();

    far->command("resume");
    far->expect_answer();
    far->expect_audio("dir=sendrecv");
    line->expect({"ss"});
    line->expect_audio_to(*far);
    far->expect_audio_to(*line);
  }

  baresip* far = nullptr;
  device* line = nullptr;
};

TEST_F(baresip_call, line_calls_and_either_side_hangs_up) {
  connect(*line, *far);
  proxy->expect_authenticated("INVITE", *line);
  hang_up(*line, *far);
  proxy->expect_authenticated("BYE", *line);

  connect(*line, *far);
  hang_up(*far, *line);
}

TEST_F(baresip_call, baresip_calls_and_either_side_hangs_up) {
  connect(*far, *line);
  hang_up(*far, *line);

  connect(*far, *line);
  hang_up(*line, *far);
  proxy->expect_authenticated("BYE", *line);
}

TEST_F(baresip_call, each_side_holds_a_call_that_the_line_placed) {
  connect(*line, *far);
  proxy->expect_authenticated("INVITE", *line);
  line_holds_and_retrieves();
  baresip_holds_and_retrieves();
  hang_up(*line, *far);
}

TEST_F(baresip_call, each_side_holds_a_call_that_the_line_answered) {
  connect(*far, *line);
  // baresip holds first here, the reverse of the test above, so each side gets to make the first
  // hold of a call.
  baresip_holds_and_retrieves();
  line_holds_and_retrieves();
  hang_up(*far, *line);
}

TEST_F(baresip_call, keys_reach_baresip_by_info) {
  connect(*line, *far);
  for (const std::string key : {"5", "0", "*", "#"}) {
    line->send(key);
    proxy->expect("relayed INFO of " + line->number);
    // The closing quote makes the piece match the whole value: for key 5 it is "param":"5".
    far->expect("CALL_DTMF_START", {R"("param":")" + key + '"'});
  }
  hang_up(*line, *far);
}

TEST_F(baresip_call, either_caller_gives_up_while_it_rings) {
  ring(*line, *far);
  // The line placed this call, so its record begins CDR O 101. For the incoming call below it
  // begins CDR I 101.
  line->send("hu").expect({"idle", "CDR O " + far->number});
  proxy->expect("relayed CANCEL of " + line->number);
  far->expect("CALL_CLOSED");

  ring(*far, *line);
  far->command("hangup");
  line->expect({"ss", "idle", "CDR I " + far->number});
}

TEST_F(baresip_call, either_callee_is_busy) {
  ring(*line, *far);
  // Hanging up a call that still rings refuses it, and the line shows that as busy.
  far->command("hangup");
  far->expect("CALL_CLOSED");
  line->expect({"bz", "display LINE BUSY"});

  far->dial(*line);  // The handset is still lifted.
  // With --nowait a lifted line turns a second call away with 486, SIP's Busy Here.
  far->expect("CALL_CLOSED", {"486"});
  line->send("hu").expect({"idle"});
}

}  // namespace
}  // namespace fxsipd
