// What a stranger can send or configure, and must not turn to their advantage: a Replaces header
// that only resembles a call's dialog, a REFER that the call's state does not allow, and socket
// paths that look like formats.
#include <unistd.h>

#include <functional>

#include "line/line.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

using replaces = scenario;

std::string tag_in(const std::string& name_addr) {
  return name_addr.substr(name_addr.find(";tag=") + 5);
}

// A new call that names `named` in its Replaces is refused with `status`, and nothing rings.
void refused(rig& r, std::string_view named, int status, place where = {}) {
  sip_leg other = r.server.call("1001", "777", {{"Replaces: " + std::string(named)}});
  other.ack(other.expect(std::to_string(status) + " INVITE", where));
  r.phone.expect_nothing(where);
}

// RFC 3891 section 3: the Call-ID and both tags, whole, are the proof that the sender was told of
// the call. Anything less names no dialog of ours, and leaves the call as it was; a header that
// does not name exactly one dialog is malformed (section 6.1).
TEST_F(replaces, takes_over_a_call_only_when_it_names_the_whole_dialog) {
  start_registered();
  sip_leg call = call_in(phone);
  const std::string& id = call.call_id;
  const std::string ours = tag_in(call.remote);
  const std::string theirs = tag_in(call.local);
  const std::string whole = call.replaces();
  const std::pair<std::string, int> refusals[] = {
      {id.substr(0, id.size() - 1) + ";to-tag=" + ours + ";from-tag=" + theirs, 481},
      {id.substr(0, 4) + ";to-tag=" + ours + ";from-tag=" + theirs, 481},
      {id + "x;to-tag=" + ours + ";from-tag=" + theirs, 481},
      {id + ";to-tag=" + theirs + ";from-tag=" + ours, 481},
      {id + ";to-tag=" + ours.substr(0, 1) + ";from-tag=" + theirs, 481},
      {id + ";to-tag=" + ours + ";from-tag=" + theirs + "x", 481},
      {id + ";to-tag=" + ours, 400},
      {id, 400},
      {";to-tag=" + ours + ";from-tag=" + theirs, 400},
      {id + ";to-tag=" + ours + ";to-tag=" + ours + ";from-tag=" + theirs, 400},
      {whole + ", " + whole, 400},
      // The sender wants an early dialog, and this one has been answered (section 6.1).
      {whole + ";early-only", 486},
  };
  for (const auto& [value, status] : refusals) {
    SCOPED_TRACE(value);
    refused(*this, value, status);
    call.expect_nothing();
  }
  phone.expect_media({"on ulaw " + call.rtp_address()});

  // The extension is ours, so a request that requires it is taken (RFC 3261 section 8.2.2.3).
  sip_leg takeover = server.call("1001", "777", {{"Replaces: " + whole, "Require: replaces"}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  call.accept("BYE");
  phone.take();
  phone.expect_media({"on ulaw " + takeover.rtp_address()});

  // The replaced dialog is over, and we know it.
  refused(*this, whole, 603);
  takeover.expect_nothing();
  hang_up(phone, takeover);
}

// A call that we placed and that still rings out is an early dialog of ours, which a Replaces may
// take over even with early-only: the new call is answered, and the old one cancelled (RFC 3891
// section 3).
TEST_F(replaces, takes_over_a_call_that_rings_out) {
  start_registered();
  sip_leg out = dial(phone);
  out.reply(180);
  phone.take();
  sip_leg takeover = server.call("1001", "777", {{"Replaces: " + out.replaces() + ";early-only"}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  out.expect("CANCEL");
  out.reply(200);
  out.last_request = out.invite;
  out.refuse(487);
  phone.expect_among({"CONNECTED"});
  phone.expect_media({"on ulaw " + takeover.rtp_address()});
  hang_up(phone, takeover);
}

// The new call talks at once, and the line with it: it no longer shows the old call as held.
TEST_F(replaces, takes_over_a_call_that_the_far_end_holds) {
  start_registered();
  sip_leg call = call_in(phone);
  call.hold();
  phone.take();
  sip_leg takeover = server.call("1001", "777", {{"Replaces: " + call.replaces()}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  call.accept("BYE");
  phone.take();
  EXPECT_EQ(phone.state(), LS_CONNECTED);
  phone.expect_media({"on ulaw " + takeover.rtp_address()});
  hang_up(phone, takeover);
}

// A call in the queue is not to be handed over: one that waits has an early dialog that we did not
// start (RFC 3891 section 3), and a held one has no place on the line.
TEST_F(replaces, that_names_a_queued_call_is_refused) {
  start_registered();
  sip_leg call = call_in(phone);
  sip_leg waiting = ring("666");
  phone.take();
  refused(*this, waiting.replaces(), 481);
  // In a re-INVITE the header is of no account.
  call.request("INVITE", {{"Replaces: " + waiting.replaces()}, call.sdp()});
  call.ack(call.expect_each({"100 INVITE", "200 INVITE"}));
  phone.take();
  waiting.expect_nothing();

  phone.send("hf");
  call.accept_hold();
  waiting.ack(waiting.expect("200 INVITE"));
  phone.take();
  refused(*this, call.replaces(), 486);
  call.expect_nothing();
  waiting.expect_nothing();

  hang_up(phone, waiting);
  call.request("BYE");
  call.expect("200 BYE");
  phone.take();
}

// Only the user answers a call that rings here; its early dialog is not ours to hand over (RFC
// 3891 section 3).
TEST_F(replaces, that_names_a_ringing_call_finds_no_dialog) {
  start_registered();
  sip_leg ringing = ring();
  phone.take();

  sip_leg other = server.call("1001", "777", {{"Replaces: " + ringing.replaces()}});
  other.ack(other.expect("481 INVITE"));
  ringing.expect_nothing();
  phone.expect_nothing();

  ringing.cancel();
  ringing.ack(ringing.expect_each({"200 CANCEL", "487 INVITE"}));
  phone.take();
}

// The extension is one of INVITE alone (RFC 3891 section 6.1). Any other request that requires it
// asks for what we lack (RFC 3261 section 8.2.2.3).
TEST_F(replaces, is_understood_only_in_an_invite) {
  start_registered();
  sip_leg call = call_in(phone);
  call.request("INFO", {{"Require: replaces"}, "Signal=5\r\n"});
  EXPECT_EQ(call.expect("420 INFO").headers("Unsupported"), texts{"replaces"});
  sip_leg outside = server.open();
  outside.request("OPTIONS", {{"Require: replaces"}});
  EXPECT_EQ(outside.expect("420 OPTIONS").headers("Unsupported"), texts{"replaces"});
  phone.expect_nothing();
  far_hang_up(phone, call);
}

using strangers = scenario;

// Whoever can make the telephone ring, or reach it at all, must not thereby place calls on its
// account: a REFER that the call's state does not allow gets 400, no call goes out, and every call
// there goes on as it was (RFC 3515 section 2.4.2 leaves the refusal to the recipient).
TEST_F(strangers, refer_that_the_state_of_the_call_does_not_allow_places_no_call) {
  start_registered();
  rig_peer& stranger = add_peer("127.0.0.3");
  const texts to_666 = {"Refer-To: <sip:666@127.0.0.2>"};
  struct row {
    const char* name;
    // Brings the line into the state; gives the calls there, the one that the REFER comes in first.
    std::function<std::vector<sip_leg>()> set_up;
    texts headers;
    std::function<void(std::vector<sip_leg>&)> end;
  };
  const auto ends_with_hang_up = [&](std::vector<sip_leg>& calls) { hang_up(phone, calls.back()); };
  const row rows[] = {
      {"outside any dialog",
       [&] {
         return std::vector{stranger.open(), call_in(phone)};
       },
       to_666, ends_with_hang_up},
      {"in a call that rings here", [&] { return std::vector{ring()}; }, to_666,
       [&](std::vector<sip_leg>& calls) {
         calls[0].cancel();
         calls[0].ack(calls[0].expect_each({"200 CANCEL", "487 INVITE"}));
         phone.take();
       }},
      {"in a call that rings out",
       [&] {
         sip_leg out = dial(phone);
         out.reply(180);
         phone.take();
         return std::vector{out};
       },
       to_666,
       [&](std::vector<sip_leg>& calls) {
         sip_leg& out = calls[0];
         phone.send("hu");
         out.expect("CANCEL");
         out.reply(200);
         out.last_request = out.invite;
         out.refuse(487);
         phone.take();
       }},
      {"in a held call",
       [&] {
         sip_leg held = call_in(phone);
         phone.send(":hold");
         held.accept_hold();
         phone.take();
         return std::vector{held};
       },
       to_666,
       [&](std::vector<sip_leg>& calls) {
         phone.send(":hold");
         calls[0].accept_retrieve();
         hang_up(phone, calls[0]);
       }},
      {"in a call that is being transferred",
       [&] {
         sip_leg transferor = call_in(phone);
         transferor.request("REFER", {to_666});
         transferor.expect("202");
         sip_leg target = server.expect_call("INVITE sip:666@127.0.0.2:5060;transport=udp");
         transferor.accept("NOTIFY");
         phone.take();
         return std::vector{transferor, target};
       },
       to_666,
       [&](std::vector<sip_leg>& calls) {
         calls[1].answer();
         calls[0].accept("NOTIFY");
         server.reply(server.await("BYE"), 200);
         phone.take();
         hang_up(phone, calls[1]);
       }},
      {"without a target", [&] { return std::vector{call_in(phone)}; }, {}, ends_with_hang_up},
  };
  for (const row& each : rows) {
    SCOPED_TRACE(each.name);
    std::vector<sip_leg> calls = each.set_up();
    const line_state state = phone.state();
    const texts media = phone.media();

    calls[0].request("REFER", {each.headers});
    calls[0].expect("400 REFER");
    stranger.expect_nothing();
    server.expect_nothing();
    phone.expect_nothing();
    EXPECT_EQ(phone.state(), state);
    EXPECT_EQ(phone.media(), media);
    each.end(calls);
  }
}

using socket_paths = scenario;

// The paths of a line's sockets hold its index where they say "%d", and nothing else is a format.
TEST_F(socket_paths, take_the_index_only_for_percent_d) {
  // The rig's telephone and gateway, under names with further '%'.
  ASSERT_EQ(::symlink("/tmp/.vorta0", "/tmp/%s%n%x.vorta0"), 0);
  ASSERT_EQ(::symlink("/tmp/mg0", "/tmp/%s%n%%mg0"), 0);
  start_registered({"--ui", "/tmp/%s%n%x.vorta%d", "--mg", "/tmp/%s%n%%mg%d"});
  sip_leg call = call_in(phone);
  hang_up(phone, call);
}

}  // namespace
}  // namespace fxsipd
