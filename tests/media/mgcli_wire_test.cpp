// The client against a gateway that the test plays byte by byte.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "core/file.h"
#include "media/fixtures.h"
#include "media/mgcli.h"
#include "media/mgconn.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

// The length goes first as two bytes, low byte first, and does not count itself: 300 bytes of
// payload begin with 2c 01.
bytes packet(const bytes& payload) {
  return join(
      {{static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)}, payload});
}

// A partial send counts as a failure. MSG_NOSIGNAL turns a closed peer into an error instead of a
// signal that ends the process.
void put(const unique_fd& fd, const bytes& data) {
  ASSERT_EQ(::send(fd.get(), data.data(), data.size(), MSG_NOSIGNAL), std::ssize(data));
}

// Takes what has arrived, up to 4096 bytes, without blocking. Nothing there and an error both give
// an empty result, and several packets come back as one run of bytes.
bytes waiting(const unique_fd& fd) {
  bytes data(4096);
  data.resize(std::max<ssize_t>(::recv(fd.get(), data.data(), data.size(), MSG_DONTWAIT), 0));
  return data;
}

// A session with channel 1 open. Replies are put in before the request is made.
class mgcli_wire : public testing::Test {
 protected:
  // The session is put together by hand on one end of a socket pair, so there is no greeting and
  // no connection to a real address. The socket's buffer holds a reply until the client reads it,
  // which lets one thread play both sides.
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    gateway.reset(pair[0]);
    session.session = std::make_shared<mgcli_session>(
        mgcli_session{.fd = unique_fd(pair[1]), .info = {0, {NEW_CHANNEL}}, .client = &client});
  }

  void reply(const bytes& payload) { put(gateway, packet(payload)); }
  bytes sent() { return waiting(gateway); }

  // The session points to this client, which is declared first so that it is destroyed last.
  mgcli client;
  unique_fd gateway;
  mgcli_session_handle session;
};

TEST_F(mgcli_wire, requests) {
  channel_info with_format = NEW_CHANNEL;
  with_format.fmt = ULAW;
  // The type of a reply is that of its request plus one, here 5 and 6. This reply repeats the
  // channel id before the description.
  reply(join({hex("06 01000000"), NEW_CHANNEL_BYTES, ULAW_BYTES}));
  EXPECT_EQ(mgcli_set_channel_info(session, 1, with_format), 0);
  // The length is 0x59 = 89: one byte of type, 4 of id, 33 of channel and 51 of format.
  EXPECT_EQ(sent(), join({hex("5900 05 01000000"), NEW_CHANNEL_BYTES, ULAW_BYTES}));
  EXPECT_EQ(mgcli_get_channel_info(session, 1)->fmt, ULAW);

  reply({8});
  // Channel 0x0201 is not open, yet the request goes out. Its two different bytes show that the
  // low one is sent first.
  EXPECT_EQ(mgcli_set_channel_enable(session, 0x0201, MG_CHANNEL_CONF), 0);
  EXPECT_EQ(sent(), hex("0600 07 01020000 02"));

  reply({14});
  EXPECT_EQ(mgcli_send_event(session, {.channel = 1, .data = {101, '#'}}), 0);
  // The data has a two-byte length, 0200, and then 65 for 101 and 23 for '#'.
  EXPECT_EQ(sent(), hex("0a00 0d 06 01000000 0200 65 23"));

  reply({16});
  EXPECT_EQ(mgcli_set_session_attr(session, "crypt", "N2C"), 0);
  // Name and value each have a one-byte length in front: 05 for crypt, 03 for N2C.
  EXPECT_EQ(sent(), hex("0b00 0f 05 6372797074 03 4e3243"));

  reply({10});
  EXPECT_EQ(mgcli_close_channel(session, 1), 0);
  EXPECT_EQ(sent(), hex("0500 09 01000000"));

  reply(join({{4}, NEW_CHANNEL_BYTES}));
  EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), 1);
  EXPECT_EQ(sent(), join({hex("2200 03"), NEW_CHANNEL_BYTES}));
}

TEST_F(mgcli_wire, a_request_that_does_not_fit_is_not_sent) {
  // The fields before the data take 8 bytes and a request may have 256, so 248 is the most that
  // fits.
  EXPECT_EQ(mgcli_send_event(session, {.data = bytes(249)}), -1);
  // In the two-byte length field this size would wrap round to 2 and look like a short event.
  EXPECT_EQ(mgcli_send_event(session, {.data = bytes(65536 + 2)}), -1);
  EXPECT_EQ(mgcli_set_session_attr(session, std::string(200, 'n'), std::string(54, 'v')), -1);
  // In a one-byte length this would wrap round to 1, so the length must be checked before it is
  // narrowed.
  EXPECT_EQ(mgcli_set_session_attr(session, "n", std::string(257, 'v')), -1);
  // A format without a name has no encoding, so this fails for its content and not for its size.
  EXPECT_EQ(mgcli_set_channel_info(session, 1, {.fmt = media_fmt{}}), -1);
  EXPECT_EQ(sent(), bytes());

  reply({14});
  EXPECT_EQ(mgcli_send_event(session, {.data = bytes(248)}), 0);
  reply({16});
  EXPECT_EQ(mgcli_set_session_attr(session, std::string(200, 'n'), std::string(53, 'v')), 0);
  // Both requests are exactly full: 256 bytes of payload and 2 of length.
  EXPECT_EQ(sent().size(), 2 * 258U);
}

TEST_F(mgcli_wire, a_channel_is_stored_under_the_id_of_the_reply_however_long_that_is) {
  // The comma puts the reply in place before the request is made, and the value compared is that
  // of the request.
  ASSERT_EQ((reply({10}), mgcli_close_channel(session, 1)), 0);
  bytes opened = join({{4}, NEW_CHANNEL_BYTES, ULAW_BYTES, bytes(3000, 4)});
  // Byte 0 is the type and the id follows low byte first, so this makes the gateway answer with
  // channel 7 where 1 was asked for.
  opened[1] = 7;
  reply(opened);
  EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), 7);
  // No reply is waiting here: the client finds no channel 1 and refuses without asking the
  // gateway.
  EXPECT_EQ(mgcli_set_channel_info(session, 1, NEW_CHANNEL), -1);
  reply({10});
  EXPECT_EQ(mgcli_close_channel(session, 7), 0);
}

TEST_F(mgcli_wire, a_success_without_a_whole_description_is_a_failure) {
  // A channel without a format takes 33 bytes. 32 is one short of that, and 60 ends inside the
  // format that follows.
  for (const bytes& body : {bytes(), bytes(3), bytes(32), bytes(60)}) {
    reply(join({{4}, body}));
    EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), -1) << body.size();
    reply(join({{6}, body}));
    EXPECT_EQ(mgcli_set_channel_info(session, 1, {.id = 1}), -1) << body.size();
  }
  // This description is whole, but its id read as an int is -1, the value that means failure. The
  // channel must not be stored.
  reply(join({hex("04 ffffffff"), bytes(29)}));
  EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), -1);
  ASSERT_EQ(mgcli_get_session_info(session)->channels.size(), 1U);
  // The failed updates carried no address, so the stored one shows that they did not overwrite the
  // channel.
  EXPECT_TRUE(mgcli_get_channel_info(session, 1)->remote_rtcp);
}

TEST_F(mgcli_wire, an_error_text_is_printed_as_far_as_its_packet_goes) {
  // The long text comes first so that bytes left over from it would show behind the shorter text
  // that follows.
  reply(join({{0}, bytes(20, 'x')}));
  reply(hex("00 6e6f"));
  // The text ends at its zero byte although the packet goes on, so only "oh" is printed.
  reply(hex("00 6f68 00 6e6f"));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mgcli_set_channel_enable(session, 1, MG_CHANNEL_ON), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("\nno\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\noh\n"), std::string::npos) << log;
}

// While it lives, SIGUSR1 interrupts a blocked call of the thread it is sent to (no SA_RESTART).
class interrupting_signals {
 public:
  interrupting_signals() {
    struct sigaction counting {};
    counting.sa_handler = [](int) { ++count; };
    sigaction(SIGUSR1, &counting, &before_);
  }
  // Puts back the handler that was there before. A copy would do so a second time, hence no
  // copying.
  ~interrupting_signals() { sigaction(SIGUSR1, &before_, nullptr); }
  interrupting_signals(const interrupting_signals&) = delete;
  interrupting_signals& operator=(const interrupting_signals&) = delete;

  // Returns once the thread has taken the signal.
  void interrupt(pthread_t thread) const {
    // The count is read before the signal is sent, or a quick handler could raise it unseen and
    // the wait would never end. Only one thread may interrupt at a time, as the count does not
    // tell signals apart.
    const int seen = count;
    pthread_kill(thread, SIGUSR1);
    while (count == seen) std::this_thread::yield();
  }

 private:
  // Static because a signal handler gets no object to work on, and atomic because two threads use
  // it.
  static inline std::atomic<int> count;
  struct sigaction before_ {};
};

TEST_F(mgcli_wire, a_reply_in_pieces_is_read_through_signals) {
  const interrupting_signals interrupting;

  // The client's thread id is captured here, in the test's own thread; inside the lambda
  // pthread_self() would name the gateway's.
  std::thread slow_gateway([this, &interrupting, client_thread = pthread_self()] {
    // Signals come before each single byte, so they can hit the wait for the length as well as the
    // wait for the payload.
    for (const uint8_t byte : packet(join({{4}, NEW_CHANNEL_BYTES}))) {
      for (int i = 0; i < 3; ++i) {
        interrupting.interrupt(client_thread);
      }
      put(gateway, {byte});
    }
  });
  // A failure here must not leave the test, because destroying a thread that was not joined ends
  // the process.
  EXPECT_EQ(mgcli_open_channel(session, NEW_CHANNEL), 1);
  slow_gateway.join();
}

// A signal that comes while the request waits for room in a full socket interrupts the send before
// it has sent anything; the send goes on.
TEST_F(mgcli_wire, a_request_is_sent_through_signals) {
  const interrupting_signals interrupting;

  const int fd = session.session->fd.get();
  const bytes filler(4096, 0);
  size_t filled = 0;
  // Fills the socket until a send is refused, and counts what went in. Only these calls are
  // non-blocking; the request sent later on the same socket does wait.
  for (ssize_t size = 0; size >= 0; filled += static_cast<size_t>(std::max<ssize_t>(size, 0))) {
    size = ::send(fd, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  const bytes payload(100, 7);
  std::thread slow_gateway([&, client = pthread_self(), task = gettid()] {
    const std::string state_file = "/proc/self/task/" + std::to_string(task) + "/stat";
    const auto blocked = [&] {
      const std::string stat = read_file(state_file).value_or("");
      // The state follows the thread name in brackets, and S means sleeping. Interrupting only
      // then makes sure that the send is really waiting.
      return stat.find(") S ") != std::string::npos;
    };
    for (int i = 0; i < 3; ++i) {
      while (!blocked()) std::this_thread::yield();
      interrupting.interrupt(client);
    }
    size_t received = 0;
    bytes chunk(65536);
    // Reads the filler, the two length bytes and the payload. Until this starts there is no room,
    // so the three signals all come before any byte of the request is sent.
    while (received < filled + 2 + payload.size()) {
      const ssize_t size = ::recv(gateway.get(), chunk.data(), chunk.size(), 0);
      if (size <= 0) break;
      received += static_cast<size_t>(size);
    }
  });
  // The result is the size of the payload without the two length bytes.
  EXPECT_EQ(mgcli_send_packet(fd, payload), 100);
  ::shutdown(fd, SHUT_WR);  // A failed send would leave the gateway waiting for the rest.
  slow_gateway.join();
}

TEST(mgcli_greeting, keeps_a_whole_description_and_nothing_less) {
  const std::string path = private_socket_path();
  const unique_fd listener = bind_socket(socket_address::local(path).value(), SOCK_STREAM);
  ASSERT_EQ(listen(listener.get(), 1), 0);
  const auto greet = [&](const bytes& reply) {
    // The client blocks until it is greeted, so it runs in a thread of its own while this one
    // plays the gateway.
    auto client = std::async(std::launch::async, [&] { return create_mgcli(path); });
    pollfd connecting{listener.get(), POLLIN};
    poll(&connecting, 1, -1);
    const unique_fd control(accept(listener.get(), nullptr, nullptr));
    put(control, packet(reply));
    // The read below does not block, so the client must have finished for its hello to be there.
    client.wait();
    EXPECT_EQ(waiting(control), hex("0100 01"));
    return client.get();
  };

  // Longer than any other reply may be.
  bytes reply = join({{2}, name_field("gw"), hex("00 0001 01"), name_field("dsp"), {16}});
  // Sixteen formats of 51 bytes make 816, and with the 70 bytes before them the greeting has 886.
  for (int i = 0; i < 16; ++i) reply = join({reply, ULAW_BYTES});
  const auto client = greet(reply);
  ASSERT_TRUE(client);
  // The gateway's end was closed when greet returned, so this description comes from what the
  // client has stored.
  EXPECT_EQ(mgcli_getinfo(*client).devices.at(0).fmts, std::vector(16, ULAW));

  // One byte less cuts the last format short, and the whole greeting is refused.
  reply.pop_back();
  EXPECT_FALSE(greet(reply));
  unlink(path.c_str());
}

TEST(mgcli_address, forms) {
  // 107 characters and the closing zero just fill the 108 bytes that Linux has for a socket path;
  // one more is refused below.
  const std::string longest = "/" + std::string(106, 'p');
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/mg0", "/tmp/mg0"},
      {"unix:mg0", "mg0"},
      {"unix:192.0.2.7", "192.0.2.7"},
      {longest, longest},
      {"192.0.2.7", "192.0.2.7:6221"},
      {"tcp:192.0.2.010:7000", "192.0.2.10:7000"},
      {longest + "p", "refused"},
      {"unix:", "refused"},
      {"", "refused"},
      {"mg0", "refused"},
      {"tcp:/tmp/mg0", "refused"},
      {"192.0.2", "refused"},
      {"192.0.2.", "refused"},
      {"192.0.2.7.", "refused"},
      {"192.0.2.256", "refused"},
      {"192.0.2.7x", "refused"},
      {"192.0.2.7:65536", "refused"},
  };
  for (const auto& [text, expected] : cases) {
    const auto address = mgcli_parse_address(text);
    std::string found = "refused";
    if (address) {
      // A numeric text after "unix:" is still a path, so the family decides which form to print.
      found = address->family() == AF_INET ? endpoint_text(address->inet()) : socket_path(*address);
    }
    EXPECT_EQ(found, expected) << text;
  }
}

}  // namespace
}  // namespace fxsipd
