/*
 * Sets up the parties of a test, takes them through whole calls and judges them at the end.
 * Numbers come from one counter for daemons and baresips alike, and the proxy is started by the
 * first party that registers. The call helpers build on each other: connect() to or from baresip
 * starts with ring(), and hang_up() leaves both sides idle for the next call. Each helper checks
 * both ends before it returns, and hands `where` down so that a failure is reported at the place
 * its caller gave.
 */
#include "interop/interop.h"

#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace fxsipd {
namespace {

void print(const std::string& heading, const std::string& text) {
  std::printf("======== %s\n", heading.c_str());
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void interop::SetUp() {
  // After a fatal failure in SetUp() GoogleTest leaves out the test's body but still runs
  // TearDown().
  ASSERT_NE(std::getenv("FXSIPD_SANDBOX"), nullptr) << "run this through scripts/sandbox";
}

void interop::TearDown() {
  // The health checks can add failures, so they run before the decision whether to print. They
  // also run after give_up(), whose exception GoogleTest counts as a failure.
  for (device& line : devices_) line.check_health();
  if (proxy) {
    EXPECT_FALSE(contains(proxy->output(), "unrouted")) << "a request left the recorded route";
  }
  // Setting FXSIPD_TRACE prints the logs of passing tests too.
  if (!HasFailure() && std::getenv("FXSIPD_TRACE") == nullptr) return;

  for (device& line : devices_) print("daemon " + line.number, line.output());
  for (device& line : devices_) print("telephone " + line.number, quoted_list(line.shown()) + "\n");
  for (const baresip& far : baresips_) print("baresip " + far.number, far.output());
  if (proxy) print("Kamailio", proxy->output());
}

device& interop::add_device() {
  // The list is still empty when the first device's argument is evaluated, so being first depends
  // on devices alone: after a baresip with 101, device 102 is still the first. References stay
  // valid as the list grows.
  return devices_.emplace_back(next_number_++, devices_.empty());
}

device& interop::add_registered_device(texts options, const std::string& store) {
  if (!proxy) proxy.emplace();
  device& line = add_device();
  // The proxy's address goes in front, so a test can override it with a -s of its own.
  options.insert(options.begin(), {"-s", kamailio::ADDRESS});
  line.start(options, store);
  line.expect({"SVRD0"});
  line.expect_gateway();
  return line;
}

baresip& interop::add_baresip() {
  // baresip's constructor returns only when it is registered, so the proxy has to be running by
  // then.
  if (!proxy) proxy.emplace();
  return baresips_.emplace_back(next_number_++);
}

void interop::ring(device& caller, baresip& callee, place where) {
  caller.send("hd").expect({"dl"}, where);
  caller.send(callee.number + "#").expect({"display CONNECTING " + callee.number, "wt"}, where);
  callee.expect("CALL_INCOMING", {uri_of(caller)}, where);
}

void interop::ring(baresip& caller, device& callee, place where) {
  caller.dial(callee, where);
  callee.expect({"ci(" + caller.number + ",Far " + caller.number + ")", "rg1"}, where);
  caller.expect("CALL_RINGING", {}, where);
}

void interop::connect(device& caller, baresip& callee, place where) {
  ring(caller, callee, where);
  callee.command("accept", "", where);
  callee.expect("CALL_ESTABLISHED", {}, where);
  caller.expect({"callstate " + callee.number, "CONNECTED"}, where);
  caller.expect_audio_to(callee, where);
  callee.expect_audio_to(caller, where);
}

void interop::connect(baresip& caller, device& callee, place where) {
  ring(caller, callee, where);
  // An answering line shows CONNECTED before its callstate, a calling one the other way round. The
  // texts are matched in order, so the two lists cannot be swapped.
  callee.send("hd").expect({"CONNECTED", "callstate " + caller.number}, where);
  caller.expect("CALL_ESTABLISHED", {uri_of(callee)}, where);
  caller.expect_audio_to(callee, where);
  callee.expect_audio_to(caller, where);
}

void interop::connect(device& caller, device& callee, const std::string& dialled, place where) {
  caller.send("hd").expect({"dl"}, where);
  caller.send(dialled + "#").expect({"wt"}, where);
  // The comma ends the number, so that 101 does not match a caller 1010.
  callee.expect({"ci(" + caller.number + ",", "rg1"}, where);
  callee.send("hd").expect({"CONNECTED"}, where);
  caller.expect({"CONNECTED"}, where);
  caller.expect_audio_to(callee, where);
  callee.expect_audio_to(caller, where);
}

void interop::hang_up(device& line, baresip& other, place where) {
  line.send("hu").expect({"idle", "CDR "}, where);
  other.expect("CALL_CLOSED", {}, where);
}

void interop::hang_up(baresip& other, device& line, place where) {
  other.command("hangup", "", where);
  other.expect("CALL_CLOSED", {}, where);
  line.expect({"bz", "display CALL END", "CDR "}, where);
  // The far side's hanging up leaves the line with a busy tone. It is idle, and fit for another
  // call, only when its own handset goes down.
  line.send("hu").expect({"idle"}, where);
}

void interop::hang_up(device& line, device& other, place where) {
  line.send("hu").expect({"idle", "CDR "}, where);
  other.expect({"bz", "display CALL END", "CDR "}, where);
  other.send("hu").expect({"idle"}, where);
}

}  // namespace fxsipd
