#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <map>

#include "net/resolv.h"
#include "net/srv.h"
#include "net/stun_helpers.h"
#include "support/child_process.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

using namespace loopback;

class Dnsmasq : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("FXSIPD_SANDBOX"), nullptr) << "run this through scripts/sandbox";
    std::ofstream("/tmp/resolv.conf") << "nameserver 127.0.0.1\n";
    ASSERT_EQ(mount("/tmp/resolv.conf", "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    dnsmasq.emplace(std::vector<std::string>{
        "dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
        "--listen-address=127.0.0.1", "--bind-interfaces", "--local=/test/",
        "--host-record=main.test,10.0.0.1", "--host-record=spare.test,10.0.0.2",
        "--cname=sip.test,main.test", "--srv-host=_sip._udp.voice.test,spare.test,5080,20",
        "--srv-host=_sip._udp.voice.test,main.test,5070,10",
        "--srv-host=_sip._udp.voice.test,far.example,5090,30"});
    ASSERT_TRUE(dnsmasq->wait_for_line("started")) << dnsmasq->output();
    ASSERT_EQ(resolver_start(r, "/etc/resolv.conf", "/dev/null"), 0);
  }

  std::optional<child_process> dnsmasq;
  resolver r;
};

TEST_F(Dnsmasq, BlockingLookup) {
  in_addr ip{};
  EXPECT_EQ(resolver_instant_go(r, "spare.test", ip, 10s), 0);
  EXPECT_EQ(in_addr_to_str(ip), "10.0.0.2");
  EXPECT_EQ(resolver_instant_go(r, "sip.test", ip, 10s), 0);
  EXPECT_EQ(in_addr_to_str(ip), "10.0.0.1");
  EXPECT_EQ(resolver_instant_go(r, "missing.test", ip, 1s), 1);
}

TEST_F(Dnsmasq, LookupsOfTheMainLoop) {
  ksock_registry ksocks;
  ASSERT_EQ(resolver_register(r, ksocks), 0);
  std::map<std::string, std::string> found;
  for (const char* name : {"missing.test", "spare.test", "SIP.test"}) {
    resolver_go(r, name, [&found, name](auto ip) { found[name] = in_addr_to_str(ip.value()); });
  }
  while (found.size() < 2) {
    resolver_run(r, ksocks);
    ASSERT_GT(ksock_run(ksocks, 10'000), 0);
  }
  EXPECT_EQ(found, (decltype(found){{"SIP.test", "10.0.0.1"}, {"spare.test", "10.0.0.2"}}));
  EXPECT_EQ(r.waiters.size(), 1U);
}

TEST_F(Dnsmasq, SrvLookup) {
  SRV_RECORD table;
  int transport = 0;
  EXPECT_EQ(to_str(getsrvadr(table, "voice.test", transport).value()), "10.0.0.1:5070");
  EXPECT_EQ(std::exchange(transport, 0), 3);
  EXPECT_EQ(to_str(get_secondary_server(table).value()), "10.0.0.2:5080");
  EXPECT_EQ(table.at(2).address.s_addr, INADDR_NONE);

  for (const char* domain : {"missing.test", "refused.example", "no..name"}) {
    EXPECT_FALSE(getsrvadr(table, domain, transport)) << domain;
  }
  EXPECT_FALSE(get_primary_server(table));
  EXPECT_EQ(transport, 0);
}

TEST_F(Dnsmasq, LookupsOfTheOperatingSystem) {
  EXPECT_EQ(in_addr_to_str(getaddress("sip.test").value()), "10.0.0.1");
  EXPECT_EQ(in_addr_to_str(getaddress("10.9.8.7").value()), "10.9.8.7");
  EXPECT_FALSE(getaddress("missing.test"));

  stun_address server;
  EXPECT_FALSE(stunParseServerName("missing.test", server));
  EXPECT_EQ(server, (stun_address{.port = 0xFFFF, .address = INADDR_LOOPBACK}));

  child_process ip({"ip", "address", "add", "10.0.0.7/32", "dev", "lo"});
  ASSERT_EQ(ip.wait_for_exit(), 0) << ip.output();
  EXPECT_EQ(stunFindLocalInterfaces(8), std::vector<uint32_t>{0x0A000007});
}

}  // namespace
}  // namespace fxsipd
