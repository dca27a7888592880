#include "net/resolv.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "net/bytes.h"
#include "support/fake_clock.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

using namespace loopback;

class temp_file {
 public:
  explicit temp_file(std::string_view content) {
    const unique_fd fd(mkstemp(path.data()));
    EXPECT_EQ(write(fd.get(), content.data(), content.size()), std::ssize(content));
  }
  ~temp_file() { unlink(path.c_str()); }

  std::string path = testing::TempDir() + "resolv_XXXXXX";
};

std::string text(std::optional<in_addr> ip) {
  return ip ? in_addr_to_str(*ip) : "none";
}

// The query made into an answer with one record, by default the address 10.1.2.3 for its name.
std::string answer_to(std::string query,
                      const std::string& record = hex("c00c 0001 0001 0000003c 0004 0a010203")) {
  return query.replace(2, 6, hex("8180 0001 0001")) + record;
}

TEST(ResolverStart, ReadsNameServersAndHosts) {
  std::string config =
      "search example\nnameserver ::1\nnameserver 0.0.0.0\nnameserver\nNAMESERVER\t10.0.0.1 # "
      "first\r\n";
  config += "nameserver 10.0.0.2" + std::string(80, ' ') + "\n";  // 100 characters
  config += "nameserver 10.0.0.3" + std::string(79, ' ') + "\n";
  for (int i = 4; i < 20; ++i) config += "nameserver 10.0.0." + std::to_string(i) + "\n";
  const temp_file hosts("#10.0.0.9 hidden\n::1 six\n10.0.0.8 long" + std::string(90, ' ') +
                        "\n10.0.0.7\n0.0.0.0 zero\n10.0.0.5\tpbx alias");

  resolver r;
  ASSERT_EQ(resolver_start(r, temp_file(config).path, hosts.path), 0);
  ASSERT_EQ(r.servers.size(), 10U);
  EXPECT_EQ(to_str(r.servers[0]), "10.0.0.1:53");
  EXPECT_EQ(to_str(r.servers[1]), "10.0.0.3:53");
  EXPECT_EQ(to_str(r.servers[9]), "10.0.0.11:53");
  EXPECT_EQ(r.cache.size(), 1U);
  EXPECT_EQ(text(resolver_lookup(r, "pbx")), "10.0.0.5");
  EXPECT_EQ(text(resolver_lookup(r, "zero")), "none");  // No place to send to.

  EXPECT_EQ(resolver_start(r, "/nonexistent", hosts.path), -1);
  EXPECT_EQ(resolver_start(r, "/dev/null", "/nonexistent"), -1);
}

class Resolver : public testing::Test {
 protected:
  Resolver() {
    EXPECT_EQ(resolver_start(r, "/dev/null", std::nullopt), 0);
    r.servers = {address_of(server)};
    EXPECT_EQ(resolver_register(r, ksocks), 0);
  }

  void go(const std::string& name) {
    resolver_go(r, name, [this, name](auto ip) { results.push_back(name + "=" + text(ip)); });
  }

  datagram next_query() {
    resolver_run(r, ksocks);
    ksock_run(ksocks, 0);
    return receive(server).value();
  }

  void deliver(const unique_fd& from, std::string_view answer, const datagram& query) {
    send_to(from, answer, query.from);
    EXPECT_TRUE(readable(r.fd));
    resolv_recv(r);
  }

  void answer_next_query() {
    const datagram query = next_query();
    deliver(server, answer_to(query.data), query);
  }

  fake_clock clock;
  unique_fd server = bound_socket(SOCK_DGRAM);
  ksock_registry ksocks;
  resolver r;
  std::vector<std::string> results;
};

TEST_F(Resolver, AsksEveryServerOnceAndGivesUpAfterAMinute) {
  const unique_fd second = bound_socket(SOCK_DGRAM);
  r.servers.push_back(address_of(second));
  go("a.test");
  const datagram query = next_query();
  EXPECT_EQ(query.data.substr(2),
            hex("0100 0001 0000 0000 0000") + dns_name("a.test") + hex("0001 0001"));
  ksock_run(ksocks, 0);
  EXPECT_EQ(receive(second).value().data, query.data);

  clock.advance(60s);
  resolver_run(r, ksocks);
  EXPECT_TRUE(klist_first(ksocks)->send_queue.empty());
  EXPECT_TRUE(results.empty());
  clock.advance(1s);
  resolver_run(r, ksocks);
  deliver(server, answer_to(query.data), query);
  EXPECT_EQ(results, std::vector<std::string>{"a.test=none"});
  EXPECT_TRUE(r.cache.empty());
}

TEST_F(Resolver, OneAnswerEndsEveryLookupOfItsNameAndLastsAnHour) {
  go("a.test");
  go("b.test");
  resolver_go(r, "a.test", [&](auto) { go("a.test"); });
  go("a.test");
  answer_next_query();
  EXPECT_EQ(results, (std::vector<std::string>{"a.test=10.1.2.3", "a.test=10.1.2.3"}));
  EXPECT_EQ(r.waiters.size(), 2U);  // The other name, and the lookup that a callback started.

  clock.advance(3600s);
  resolver_run(r, ksocks);
  EXPECT_EQ(text(resolver_lookup(r, "a.test")), "10.1.2.3");
  clock.advance(1s);
  resolver_run(r, ksocks);
  EXPECT_EQ(text(resolver_lookup(r, "a.test")), "none");
}

TEST_F(Resolver, IgnoresForgedAndUselessAnswers) {
  go("a.test");
  const datagram query = next_query();
  const std::string good = answer_to(query.data);
  std::string wrong_id = good;
  wrong_id[1] ^= 1;
  std::string wrong_name = good;
  wrong_name[13] = 'b';

  sockaddr_in other_host = address_of(server);
  other_host.sin_addr = endpoint("127.0.0.9").sin_addr;
  deliver(bound_socket(SOCK_DGRAM), good, query);
  deliver(bound_socket(SOCK_DGRAM, other_host), good, query);
  for (const std::string& answer :
       {wrong_id, wrong_name, good.substr(0, good.size() - 1), std::string(), std::string("x"),
        answer_to(query.data, dns_record("a.test", DNS_CNAME, dns_name("nowhere.test")))}) {
    deliver(server, answer, query);
  }
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(r.cache.empty());

  deliver(server, good, query);
  EXPECT_EQ(results, std::vector<std::string>{"a.test=10.1.2.3"});
}

TEST_F(Resolver, QueryIdsDoNotCount) {
  std::set<uint16_t> steps;
  int previous = 0;
  for (int i = 0; i < 16; ++i) {
    go("a.test");
    const std::string query = next_query().data;
    const int id = bytes_of(query)[0] << 8 | bytes_of(query)[1];
    steps.insert(static_cast<uint16_t>(id - std::exchange(previous, id)));
  }
  EXPECT_GT(steps.size(), 8U);
}

TEST_F(Resolver, DatagramsWaitForTheirName) {
  const unique_fd sip = bound_socket(SOCK_DGRAM);
  EXPECT_EQ(ksock_dns_sendto(ksocks, sip.get(), "lost", "a.test", 5060, r), -1);
  ASSERT_EQ(ksock_register(ksocks, sip.get(), {}), 0);
  auto& queue = ksock_find(ksocks, sip.get())->send_queue;

  EXPECT_EQ(ksock_dns_sendto(ksocks, sip.get(), "first", "a.test", 5062, r), 0);
  EXPECT_EQ(ksock_dns_sendto(ksocks, sip.get(), "dropped", "no..name", 5062, r), 0);
  EXPECT_TRUE(queue.empty());
  answer_next_query();
  EXPECT_EQ(ksock_dns_sendto(ksocks, sip.get(), "cached", "a.test", 5064, r), 0);
  clock.advance(61s);
  resolver_run(r, ksocks);

  std::vector<std::string> queued;
  for (const send_buf& buf : queue) queued.push_back(buf.data + " " + to_str(buf.addr.inet()));
  EXPECT_EQ(queued, (std::vector<std::string>{"first 10.1.2.3:5062", "cached 10.1.2.3:5064"}));
  EXPECT_TRUE(r.waiters.empty());
}

TEST_F(Resolver, AFloodOfDeadNamesIsBoundedAndLocksNobodyOut) {
  r.servers.resize(RESOLVER_MAX_SERVERS, r.servers[0]);
  auto& queries = klist_first(ksocks)->send_queue;
  for (size_t i = 0; i < 500; ++i) {
    go("dead" + std::to_string(i) + ".test");
    resolver_run(r, ksocks);
    klist_pop(queries);
  }
  EXPECT_EQ(r.waiters.size(), RESOLVER_MAX_WAITERS);
  EXPECT_EQ(results.size(), 500 - RESOLVER_MAX_WAITERS);
  EXPECT_LT(queries.size(), 100U);

  const std::string large(60000, 'x');
  for (int i = 0; i < 20; ++i) ksock_dns_sendto(ksocks, r.fd.get(), large, "dead.test", 5060, r);
  EXPECT_EQ(r.waiters.size(), RESOLVER_MAX_HELD_BYTES / large.size());

  go("registrar.test");
  std::string last_query;
  for (int pass = 0; pass < 200; ++pass) {
    resolver_run(r, ksocks);
    if (const auto query = klist_pop(queries)) last_query = query->data;
  }
  EXPECT_TRUE(contains(last_query, "registrar"));
}

TEST_F(Resolver, AFullCacheDropsItsOldestLearntName) {
  klist_insert(r.cache, lookup_item{.s_name = "fixed", .ip = endpoint("10.0.0.5").sin_addr});
  for (size_t i = RESOLVER_MAX_LEARNT + 1; i > 0; --i) {
    go("n" + std::to_string(i));
    answer_next_query();
    clock.advance(1s);
  }
  EXPECT_EQ(r.cache.size(), RESOLVER_MAX_LEARNT + 1);
  EXPECT_FALSE(resolver_lookup(r, "n" + std::to_string(RESOLVER_MAX_LEARNT + 1)));
  EXPECT_TRUE(resolver_lookup(r, "n1"));
  EXPECT_TRUE(resolver_lookup(r, "fixed"));
}

TEST_F(Resolver, BlockingLookupWaitsForTheGenuineAnswer) {
  const auto name_server = std::async(std::launch::async, [&] {
    const datagram query = receive(server).value();
    std::string forged = answer_to(query.data);
    forged.back() = 66;
    send_to(bound_socket(SOCK_DGRAM), forged, query.from);
    forged[0] ^= 1;
    send_to(server, forged, query.from);
    send_to(server, answer_to(query.data), query.from);
  });
  in_addr ip{};
  EXPECT_EQ(resolver_instant_go(r, "a.test", ip, 10s), 0);
  EXPECT_EQ(text(ip), "10.1.2.3");
  EXPECT_EQ(text(resolver_lookup(r, "a.test")), "10.1.2.3");
  EXPECT_EQ(resolver_instant_go(r, "no..name", ip, 10s), -1);
}

// Time passes whenever somebody looks.
struct hurried_clock : clock_source {
  steady_time now() override { return time += 100ms; }
  wall_time wall() override { return 0; }
  bool set_wall(wall_time) override { return false; }
  void sleep(milliseconds) override {}

  steady_time time;
};

TEST_F(Resolver, JunkDoesNotProlongTheBlockingLookup) {
  hurried_clock hurried;
  clock_use(&hurried);
  const auto name_server = std::async(std::launch::async, [&] {
    const datagram query = receive(server).value();
    for (int i = 0; i < 100; ++i) send_to(server, "junk", query.from);
    send_to(server, answer_to(query.data), query.from);
  });
  in_addr ip{};
  EXPECT_EQ(resolver_instant_go(r, "a.test", ip, 5s), 1);
  EXPECT_LT(hurried.time.time_since_epoch(), 6s);
}

}  // namespace
}  // namespace fxsipd
