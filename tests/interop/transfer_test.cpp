// Transfers through Kamailio, with the daemon and baresip in each role that baresip can play.
#include "interop/interop.h"

namespace fxsipd {
namespace {

class transfer : public interop {
 protected:
  static void dial_target(device& line, const party& target) {
    line.send(":transfer").expect({"dl"});
    // The number goes without the # that the connect() helpers add.
    line.send(target.number);
  }

  // Nothing is waited for before hanging up: after two seconds it would be a consultation.
  static void transfer_blindly(device& line, const party& target) {
    dial_target(line, target);
    line.send("hu").expect({"display HANGUP FOR BLNDXFR", "idle"});
  }
};

TEST_F(transfer, line_transfers_baresip_blindly) {
  baresip& transferee = add_baresip();
  baresip& target = add_baresip();
  device& line = add_registered_device();
  connect(transferee, line);

  transfer_blindly(line, target);
  proxy->expect_authenticated("REFER", line);
  // The transferee has two calls for a while, and the address in each event tells them apart.
  transferee.expect("TRANSFER", {uri_of(target)});
  target.expect("CALL_INCOMING", {uri_of(transferee)});
  target.command("accept");
  transferee.expect("CALL_ESTABLISHED", {uri_of(target)});
  // Events are taken in order, so the call with the line has to close after the one with the
  // target is established.
  transferee.expect("CALL_CLOSED", {uri_of(line)});
  target.expect_audio_to(transferee);
}

TEST_F(transfer, refused_transfer_rings_back) {
  baresip& transferee = add_baresip();
  baresip& target = add_baresip();
  device& line = add_registered_device();
  connect(line, transferee);

  transfer_blindly(line, target);
  target.expect("CALL_INCOMING", {uri_of(transferee)});
  target.command("hangup");
  // The handset is down by now, so the line rings to report the failure. Lifting it takes up the
  // old call with the transferee again.
  line.expect({"rg1", "display TRANSFER FAILED"});

  line.send("hd").expect({"callstate " + transferee.number});
  line.expect_audio_to(transferee);
  transferee.expect_audio_to(line);
  hang_up(line, transferee);
}

TEST_F(transfer, baresip_transfers_the_line_blindly) {
  baresip& transferor = add_baresip();
  baresip& target = add_baresip();
  device& line = add_registered_device();
  connect(transferor, line);

  // The new call must not inherit the direction of the held one.
  transferor.command("hold");
  // The hold is an offer of its own, and its answer has to be in before the transfer starts.
  transferor.expect_answer();
  transferor.command("transfer", target.number);
  target.expect("CALL_INCOMING", {uri_of(line)});
  target.command("accept");
  line.expect({"callstate " + target.number});
  // The spelling has to match the text of the event letter for letter.
  transferor.expect("CALL_CLOSED", {"Call transfered"});
  line.expect_audio_to(target);
  target.expect_audio_to(line);
  hang_up(line, target);
}

// baresip does not act on Replaces (RFC 3891), so the target has to answer a second time, and it is
// the line that ends the consultation.
TEST_F(transfer, line_transfers_baresip_after_consulting) {
  baresip& transferee = add_baresip();
  baresip& target = add_baresip();
  device& line = add_registered_device();
  connect(transferee, line);

  dial_target(line, target);
  // Waiting for the target to ring, and then to answer, is what makes this a consultation and not
  // a blind transfer.
  target.expect("CALL_INCOMING", {uri_of(line)});
  target.command("accept");
  line.expect({"CONNECTED"});
  // This passes only with a single active channel, so it also shows that the held transferee gets
  // no audio.
  line.expect_audio_to(target);

  line.send("hu").expect({"idle"});
  proxy->expect_authenticated("REFER", line);
  // Replaces in the address names the consultation call that the new call is meant to take over.
  transferee.expect("TRANSFER", {uri_of(target), "?Replaces="});
  target.expect("CALL_INCOMING", {uri_of(transferee)});
  target.command("accept");
  transferee.expect("CALL_ESTABLISHED", {uri_of(target)});
  transferee.expect("CALL_CLOSED", {uri_of(line)});
  // This is the consultation. The target's call from the transferee goes on, as the next check
  // shows.
  target.expect("CALL_CLOSED", {uri_of(line)});
  target.expect_audio_to(transferee);
}

TEST_F(transfer, transferee_replaces_the_consultation_among_three_daemons) {
  device& line = add_registered_device();
  device& transferee = add_registered_device();
  device& target = add_registered_device();
  // The dialled text is the bare number, so the call goes through the proxy and not straight to an
  // address as in the cipher tests.
  connect(transferee, line, line.number);

  dial_target(line, target);
  transferee.expect({"music"});
  target.expect({"ci(" + line.number, "rg1"});
  target.send("hd");
  line.expect({"CONNECTED"});

  line.send("hu").expect({"idle"});
  proxy->expect_authenticated("REFER", line);
  // The transferee's first INVITE, from connect(), is in the log too. Looking for the REFER first
  // moves the search past it, so the order of these two checks matters.
  proxy->expect_authenticated("INVITE", transferee);
  transferee.expect({"callstate " + target.number});
  // The target's handset is not touched again: its consultation call is replaced in place, and
  // audio simply changes over to the transferee.
  transferee.expect_audio_to(target);
  target.expect_audio_to(transferee);
  hang_up(target, transferee);
}

}  // namespace
}  // namespace fxsipd
