// The ready-made steps of the rig.
#include "core/text.h"
#include "support/rig.h"

namespace fxsipd {

void rig::finish_registration(place where) {
  server.serve_registrations();
  advance(1s);
  // The second of advance is the time the daemon gets to connect and register. A missing
  // connection ends the test here and not in some later step.
  if (phone.gateway.state().control_connections == 0) {
    fail_fatally(where, "the daemon has not connected to the gateway");
  }
  // Drops the texts of the start, so that a test's first expectation sees just what the test
  // caused.
  for (rig_phone& each : phones_) each.take();
}

void rig::start_registered(const texts& options, place where) {
  start(options, where);
  finish_registration(where);
  // Checked here because `finish_registration` demands the gateway connection but no REGISTER.
  if (server.registrations == 0) fail_fatally(where, "the daemon has not registered");
}

sip_leg rig::dial(rig_phone& from, std::string_view number, place where) {
  from.send("hd").send(number).take();
  return server.expect_call("INVITE", where);
}

sip_leg rig::call_out(rig_phone& from, std::string_view number, place where) {
  sip_leg call = dial(from, number, where);
  call.reply(180);
  call.answer({}, where);
  from.take();
  return call;
}

sip_leg rig::dial_again(rig_phone& from, std::string_view number, place where) {
  from.send(std::string(number) + "#");
  // The whole summary has to match, so this checks the dialled number; `dial` accepts any INVITE.
  sip_leg call =
      server.expect_call(concat({"INVITE sip:", number, "@127.0.0.2:5060;transport=udp"}), where);
  call.answer({}, where);
  from.take();
  return call;
}

sip_leg rig::ring(std::string_view caller, place where) {
  sip_leg call = server.call(OWN_NUMBER, caller);
  call.expect_each({"100", "180"}, where);
  // Clears every phone, not just the one that will answer.
  for (rig_phone& each : phones_) each.take();
  return call;
}

sip_leg rig::call_in(rig_phone& to, std::string_view caller, place where) {
  sip_leg call = ring(caller, where);
  to.send("hd");
  // The 200 has to be taken first, since the ACK is made from it.
  call.ack(call.expect("200 INVITE", where));
  to.take();
  return call;
}

void rig::hang_up(rig_phone& at, sip_leg& call, place where) {
  at.send("hu");
  call.accept("BYE", where);
  at.take();
}

void rig::far_hang_up(rig_phone& at, sip_leg& call, place where) {
  // The peer ends the call first, and the phone hangs up once the daemon has confirmed the BYE.
  call.request("BYE");
  call.expect("200 BYE", where);
  at.send("hu").take();
}

}  // namespace fxsipd
