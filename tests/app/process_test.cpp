// The executable itself: its console, and what becomes of it when it cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/text.h"
#include "sim/mgsim.h"
#include "support/child_process.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

constexpr const char* COMMANDS_FILE = "/tmp/commands";

child_process start_daemon(const std::string& arguments) {
  return child_process({"bash", "-c", "exec \"$0\" " + arguments, FXSIPD},
                       {"SYSCFG_FILE=/dev/null"});
}

child_process start_console(const std::string& redirections = "") {
  return start_daemon("--p2p --no-ui --mg /tmp/mg0 " + redirections);
}

std::string shown(std::string_view text) {
  return concat({"\033[1;36m", text, "\n\033[m"});
}

testing::AssertionResult shows(child_process& daemon, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    const auto line = daemon.wait_for_line("\033[1;36m");
    if (!line || !line->ends_with("\033[1;36m" + text)) {
      return testing::AssertionFailure() << "the next text is not " << text << daemon.output();
    }
  }
  return testing::AssertionSuccess();
}

// A process that spins stays runnable, and one that has ended is a zombie.
bool falls_asleep(const child_process& process) {
  const auto deadline = std::chrono::steady_clock::now() + loopback::PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string status;
    std::getline(std::ifstream("/proc/" + std::to_string(process.pid()) + "/stat"), status);
    if (contains(status, "(fxsipd) S")) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(console, takes_commands_however_the_reads_divide_them) {
  const mgsim gateway("/tmp/mg0");
  const unique_fd far_end =
      loopback::bound_socket(SOCK_DGRAM, loopback::endpoint("127.0.0.2:5060"));
  child_process daemon = start_console();
  ASSERT_TRUE(shows(daemon, {"SVRD2"}));
  ASSERT_TRUE(daemon.wait_for_line("mg_addr: /tmp/mg0"));

  daemon.write("hd\nhu\r\nhd\n55");
  ASSERT_TRUE(shows(daemon, {"dial", "dl", "ss", "idle", "SCRI", "LED:OFF", "dial", "dl"}));
  daemon.write("5@127.0.0.2\n");
  const auto invite = loopback::receive(far_end);
  ASSERT_TRUE(invite) << daemon.output();
  EXPECT_TRUE(invite->data.starts_with("INVITE sip:555@127.0.0.2:5060;")) << invite->data;
}

// Poll reports the end of a pipe as a hang-up, and that of a file as input.
TEST(console, goes_on_without_spinning_at_the_end_of_its_input) {
  std::ofstream(COMMANDS_FILE) << "hd\nhu";  // Only the end of input completes the last one.
  const unique_fd peer = loopback::bound_socket(SOCK_DGRAM, loopback::endpoint("127.0.0.2:5060"));
  for (const std::string& input :
       {concat({"< <(cat ", COMMANDS_FILE, ")"}), concat({"<", COMMANDS_FILE})}) {
    SCOPED_TRACE(input);
    child_process daemon = start_console(input);
    ASSERT_TRUE(shows(daemon, {"SVRD2", "dial", "dl", "ss", "idle", "SCRI", "LED:OFF"}));
    EXPECT_TRUE(falls_asleep(daemon));

    loopback::send_to(peer,
                      "MESSAGE sip:127.0.0.1@127.0.0.1 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK1\r\n"
                      "From: <sip:555@127.0.0.2>;tag=1\r\nTo: <sip:127.0.0.1@127.0.0.1>\r\n"
                      "Call-ID: 1\r\nCSeq: 1 MESSAGE\r\n"
                      "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
                      loopback::endpoint("127.0.0.1:5060"));
    EXPECT_TRUE(shows(daemon, {"MSG 555 0 hello"}));
  }
}

TEST(console, keeps_its_texts_for_a_reader_that_is_behind) {
  ASSERT_EQ(mkfifo("/tmp/display", 0600), 0);
  const unique_fd display(open("/tmp/display", O_RDWR | O_CLOEXEC));
  ASSERT_GT(fcntl(display.get(), F_SETPIPE_SZ, 8192), 0);
  child_process daemon = start_console(">/tmp/display");

  std::string commands;
  std::string expected = shown("SVRD2");
  for (int i = 0; i < 150; ++i) {
    commands += "hd\nhu\n";
    for (const char* text : {"dial", "dl", "ss", "idle", "SCRI", "LED:OFF"})
      expected += shown(text);
  }
  daemon.write(commands + "ssack\n");
  ASSERT_TRUE(daemon.wait_for_line("receive ui: ssack")) << "A full pipe holds up the loop.";

  std::string got;
  while (!got.ends_with(expected) && loopback::readable(display)) {
    char block[4096];
    got.append(block, static_cast<size_t>(read(display.get(), block, sizeof block)));
  }
  EXPECT_TRUE(got.ends_with(expected)) << got;
}

TEST(start_up, that_fails_parks_the_process) {
  const unique_fd taken = loopback::bound_socket(SOCK_DGRAM, loopback::endpoint("127.0.0.1:5060"));
  const std::pair<const char*, const char*> cases[] = {
      {"-u 1001", "server not set!"},
      {"--p2p --no-ui", "no mg error!"},
      {"--p2p --no-ui --mg /tmp/mg0", "socket bind error:"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(arguments);
    child_process daemon = start_daemon(arguments);
    ASSERT_TRUE(daemon.wait_for_line(reason)) << daemon.output();
    ASSERT_TRUE(daemon.wait_for_line("App init error!")) << daemon.output();
    EXPECT_TRUE(falls_asleep(daemon));
    daemon.kill(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit(), 128 + SIGTERM);
  }
}

TEST(start_up, without_any_line_ends_the_process) {
  child_process daemon = start_daemon("-s 127.0.0.2 -u 1001");
  EXPECT_EQ(daemon.wait_for_exit(), 255) << daemon.output();
  EXPECT_TRUE(daemon.wait_for_line("line create error, no line created!"));
}

}  // namespace
}  // namespace fxsipd
