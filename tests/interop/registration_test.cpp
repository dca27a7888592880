// Finding the registrar and staying registered: directly, by name, after STUN and through a relay.
#include <sys/mount.h>

#include <fstream>

#include "core/text.h"
#include "interop/interop.h"
#include "support/relay_server.h"

namespace fxsipd {
namespace {

class registration : public interop {};

TEST_F(registration, refresh_follows_the_expiry_that_was_granted) {
  // The proxy is started here because add_registered_device() would start one with the default
  // grant of 600 seconds.
  proxy.emplace(2s);
  device& line = add_registered_device({"-e", "3600"});
  // The line asks for 3600 seconds and is granted 2. If it kept to its own figure, the second
  // round would run into the deadline of 40 seconds.
  for (int round = 0; round < 3; ++round) proxy->expect_authenticated("REGISTER", line);
  EXPECT_FALSE(contains(proxy->output(), "refused"));
}

TEST_F(registration, wrong_password_leaves_the_line_without_service) {
  baresip& far = add_baresip();
  device& line = add_device();
  // This device is started by hand, since add_registered_device() would wait for an SVRD0 that
  // must not come. The wrong password keeps the marker, so the log is searched for it as well.
  line.start({"-s", kamailio::ADDRESS, "-p", SECRET + "mistyped"});
  proxy->expect("refused REGISTER of " + line.number);

  far.dial(line);
  far.expect("CALL_CLOSED", {"404"});
  line.send("hd").expect({"bz"});
  // Comparing the whole list shows that service never came up and that baresip's call did not ring
  // here.
  EXPECT_EQ(line.shown(), (texts{"RSIP", "idle", "bz"}));
}

TEST_F(registration, returns_after_the_registrar_has_restarted) {
  // With a grant of 2 seconds the line soon has to refresh, and so finds out by itself that the
  // registrar is gone.
  proxy.emplace(2s);
  device& line = add_registered_device({"--rereg-inval", "1"}, "NON_INVITE_TS_EXP=2\n");
  proxy.reset();
  // The RSIP from the start has already been passed over, so this is a new one.
  line.expect({"RSIP"});

  proxy.emplace();
  proxy->expect_authenticated("REGISTER", line);
  line.expect({"SVRD0"});
  baresip& far = add_baresip();
  connect(far, line);
  hang_up(far, line);
}

TEST_F(registration, registrar_is_found_by_name) {
  std::ofstream("/tmp/resolv.conf") << "nameserver 127.0.0.1\n";
  // Without the mount the lookup would go to the machine's own name servers, so the test ends here
  // if it fails.
  ASSERT_EQ(mount("/tmp/resolv.conf", "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
  // The name is an alias: registrar.test leads to host.test, and that to 127.0.0.3. With
  // --no-resolv nothing is passed on to other servers.
  child_process dnsmasq({"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                         "--no-hosts", "--listen-address=127.0.0.1", "--bind-interfaces",
                         "--log-queries", "--cname=registrar.test,host.test",
                         "--host-record=host.test," + kamailio::ADDRESS});
  ASSERT_TRUE(dnsmasq.wait_for_line("started", DEADLINE)) << dnsmasq.output();

  device& line = add_registered_device({"-s", "registrar.test"});
  // The query proves that the name was used, and not the address that add_registered_device() puts
  // before it.
  EXPECT_TRUE(dnsmasq.wait_for_line("query[A] registrar.test", DEADLINE)) << dnsmasq.output();
  baresip& far = add_baresip();
  connect(line, far);
  hang_up(line, far);
}

TEST_F(registration, contact_is_the_address_that_stun_reports) {
  const child_process coturn({"turnserver", "-n", "--stun-only", "-L", "127.0.0.4", "--no-cli",
                              "--no-tls", "--no-dtls", "-l", "stdout", "--pidfile", "/tmp/stun"});
  baresip& far = add_baresip();

  // There is no NAT here, so the daemon begins with a wrong idea of its public address instead.
  device& line = add_registered_device({"-x", "127.0.0.4", "--portfwd", "127.0.0.9:9"});
  const std::string first = proxy->expect("accepted REGISTER of " + line.number);
  EXPECT_TRUE(contains(first, "@127.0.0.1:" + line.sip_port + ">")) << first;
  // baresip calls first, because an incoming call depends on the registered contact.
  connect(far, line);
  hang_up(line, far);
}

TEST_F(registration, everything_goes_through_the_relay) {
  const relay_script script{.method = 0xDB, .password = SECRET + "relay"};
  relay_server relay(script);
  baresip& far = add_baresip();
  device& line = add_device();
  line.start({"-s", kamailio::ADDRESS, "--relay-server", loopback::to_str(relay.address()),
              "--relay-user", script.user, "--relay-passwd", script.password, "--relay-encrypt",
              "--relay-udp-ext1"});
  // The claim needs the pid of a running daemon and comes before the wait for SVRD0, so the steps
  // of add_registered_device() are spelled out here.
  ASSERT_TRUE(eventually([&] { return relay.claim_public_address(line.pid()); }));
  line.expect({"SVRD0"});
  line.expect_gateway();

  connect(line, far);
  hang_up(far, line);
  connect(far, line);
  hang_up(line, far);
  EXPECT_TRUE(contains(proxy->output(), "of " + line.number + " from 127.0.0.2"));
  EXPECT_FALSE(contains(proxy->output(), "of " + line.number + " from 127.0.0.1"));
}

}  // namespace
}  // namespace fxsipd
