// What a stranger can send or configure, and must not turn to their advantage: a Replaces header
// that only resembles a call's dialog, and socket paths that look like formats.
#include <unistd.h>

#include "support/scenario.h"

namespace fxsipd {
namespace {

using replaces = scenario;

std::string tag_in(const std::string& name_addr) {
  return name_addr.substr(name_addr.find(";tag=") + 5);
}

// RFC 3891 section 3: the Call-ID and both tags, whole, are the proof that the sender was told of
// the call. Anything less is a call of its own, which waits.
TEST_F(replaces, takes_over_a_call_only_when_it_names_the_whole_dialog) {
  start_registered();
  sip_leg call = call_in(phone);
  const std::string& id = call.call_id;
  const std::string ours = tag_in(call.remote);
  const std::string theirs = tag_in(call.local);
  const std::string near_misses[] = {
      id.substr(0, id.size() - 1) + ";to-tag=" + ours + ";from-tag=" + theirs,
      id.substr(0, 4) + ";to-tag=" + ours + ";from-tag=" + theirs,
      id + "x;to-tag=" + ours + ";from-tag=" + theirs,
      id + ";to-tag=" + theirs + ";from-tag=" + ours,
      id + ";to-tag=" + ours.substr(0, 1) + ";from-tag=" + theirs,
      id + ";to-tag=" + ours,
      id,
  };
  for (const std::string& value : near_misses) {
    SCOPED_TRACE(value);
    sip_leg other = server.call("1001", "666", {{"Replaces: " + value}});
    other.expect_each({"100", "180"});
    other.cancel();
    other.ack(other.expect_each({"200 CANCEL", "487 INVITE"}));
    call.expect_nothing();
    phone.take();
  }
  phone.expect_media({"on ulaw " + call.rtp_address()});

  // The extension is ours, so a request that requires it is taken (RFC 3261 section 8.2.2.3).
  sip_leg takeover =
      server.call("1001", "777", {{"Replaces: " + call.replaces(), "Require: replaces"}});
  takeover.ack(takeover.expect_each({"100", "180", "200 INVITE"}));
  call.accept("BYE");
  phone.take();
  phone.expect_media({"on ulaw " + takeover.rtp_address()});
  hang_up(phone, takeover);
}

TEST_F(replaces, that_names_a_waiting_call_is_refused) {
  start_registered();
  sip_leg call = call_in(phone);
  sip_leg waiting = ring("666");
  phone.take();

  sip_leg other = server.call("1001", "777", {{"Replaces: " + waiting.replaces()}});
  other.ack(other.expect("486 INVITE"));
  waiting.expect_nothing();
  call.expect_nothing();

  waiting.cancel();
  waiting.ack(waiting.expect_each({"200 CANCEL", "487 INVITE"}));
  phone.take();
  hang_up(phone, call);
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
