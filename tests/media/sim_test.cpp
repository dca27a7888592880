// What the scenario tests and the people at a terminal rely on in the stand-ins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include "media/fixtures.h"
#include "media/mgconn.h"
#include "sim/linesim.h"
#include "sim/mgsim.h"

namespace fxsipd {
namespace {

using namespace std::string_literals;

// Waits up to a minute. The end of the stream also counts as readable, and the read that follows
// then gives nothing.
bool readable(int fd) {
  pollfd entry{fd, POLLIN};
  return poll(&entry, 1, 60'000) == 1;
}

// A program with pipes for its standard input and output.
class child {
 public:
  // Takes the words by value because argv needs pointers to writable text that lasts until the
  // program is started.
  explicit child(std::vector<std::string> words) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // With O_CLOEXEC the child keeps only the copies made by dup2. If it also held the writing end
    // of its own input, it would never see that input end.
    EXPECT_EQ(pipe2(in, O_CLOEXEC) | pipe2(out, O_CLOEXEC), 0);
    // These two close the child's ends in this process when the constructor returns, so that
    // reading its output ends when the child does.
    const unique_fd its_input(in[0]);
    const unique_fd its_output(out[1]);
    input.reset(in[1]);
    output_.reset(out[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The list of arguments must end with a null pointer.
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~child() { terminate(); }

  // Reads one byte at a time so that nothing behind the newline is taken from the next call. At
  // the end of the output, or after a minute of silence, it returns what it has.
  std::string read_line() {
    std::string line;
    char c = 0;
    while (readable(output_.get()) && read(output_.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // The wait status.
  int terminate() {
    int status = -1;
    // The pid is set to 0 as it is waited for, so the destructor does nothing after an explicit
    // call. A second call returns -1.
    if (pid_ > 0 && kill(pid_, SIGTERM) == 0) waitpid(std::exchange(pid_, 0), &status, 0);
    return status;
  }

  unique_fd input;

 private:
  unique_fd output_;
  pid_t pid_ = 0;
};

TEST(mgsim, snapshots_never_lag_and_history_is_bounded) {
  for (const char* address : {"/tmp/mg0", "127.0.0.1"}) {
    mgsim sim(address);
    const auto client = create_mgcli(address);
    ASSERT_TRUE(client);
    for (size_t call = 1; call <= MGSIM_HISTORY; ++call) {
      mgcli_session_handle session = mgcli_create_session(*client);
      ASSERT_EQ(sim.state().silent_connections, 1U);
      ASSERT_EQ(mgcli_open_channel(session, NEW_CHANNEL), 1);
      ASSERT_EQ(sim.sessions().at(0).number, call);
      mgcli_close_session(session);
      ASSERT_TRUE(sim.sessions().empty());
    }
    const auto history = sim.take_history();
    // Each call leaves at least two lines, its open and its close, so far more than the limit were
    // written and only the latest are kept.
    EXPECT_EQ(history.size(), MGSIM_HISTORY);
    EXPECT_EQ(history.back(), "session 256: closed");
  }
}

TEST(mgsim, refuses_malformed_requests_and_closes_the_event_connection_when_it_goes) {
  mgsim sim("/tmp/mg0");
  const unique_fd events = mgcli_connect("/tmp/mg0");
  const unique_fd session = mgcli_connect("/tmp/mg0");
  bytes reply(64);
  // In turn: no type at all, an unknown type, a hello with a byte too many, an open cut short, a
  // mode that does not exist, and a name shorter than its length says. The connection has to
  // survive each of them for the next to be answered.
  for (const char* request : {"", "0b", "01 00", "03 01", "07 01000000 03", "0f 05 41"}) {
    mgcli_send_packet(session.get(), hex(request));
    ASSERT_EQ(mgcli_recv_packet(session.get(), reply), 11) << request;
    // The reply is type 0, the nine letters and a closing zero, 11 bytes in all. The s suffix is
    // needed because a plain literal would end at the first zero.
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 11), "\0malformed\0"s) << request;
  }
  // -1 means that nothing has come and the connection is still open; the 0 after the stop means
  // that it was closed.
  EXPECT_EQ(recv(events.get(), reply.data(), 1, MSG_DONTWAIT), -1);
  sim.stop();
  EXPECT_EQ(recv(events.get(), reply.data(), 1, MSG_DONTWAIT), 0);
}

TEST(mgsim, the_program_serves_several_addresses_and_prints_as_it_goes) {
  child program({MGSIM, "--codecs", "gsm,ulaw", "--rtp-port", "4000", "/tmp/mg0", "127.0.0.1"});
  // Both lines are read before the client connects, so the program is certain to be listening by
  // then.
  EXPECT_EQ(program.read_line(), "listening on /tmp/mg0");
  EXPECT_EQ(program.read_line(), "listening on 127.0.0.1:6221");

  const auto client = create_mgcli("127.0.0.1");
  ASSERT_TRUE(client);
  EXPECT_EQ(mgcli_getinfo(*client).devices.at(0).fmts.at(0).name, "gsm");
  EXPECT_EQ(program.read_line(), "127.0.0.1: hello");
  mgcli_session_handle session = mgcli_create_session(*client);
  ASSERT_EQ(mgcli_open_channel(session, {.id = 1}), 1);
  // The second address has its own range of ports, which begins 1000 above the given 4000.
  EXPECT_EQ(ntohs(mgcli_get_channel_info(session, 1)->local_rtp->sin_port), 5000);

  // Zero means that the program took the signal and exited normally, which is also how its socket
  // file gets removed.
  EXPECT_EQ(program.terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists("/tmp/mg0"));
}

TEST(linesim, answers_the_sender_and_tells_a_greeting_from_a_text) {
  const std::pair<const char*, const char*> pairs[] = {{"/tmp/line", "/tmp/daemon"},
                                                       {"127.0.0.1:7000", "127.0.0.1:7001"}};
  for (const auto& [line_address, daemon_address] : pairs) {
    linesim line(line_address);
    linesim daemon(daemon_address, line_address);
    // The line was given no peer, so it has nobody to send to until a message has come in.
    EXPECT_FALSE(line.send("hd"));
    EXPECT_FALSE(line.receive());

    const std::string long_text(60000, 'x');
    // Four messages: with a closing zero, without one, nothing but the zero, and a very long one.
    for (const std::string& text : {"RSIP\0"s, "RSIP"s, "\0"s, long_text + '\0'}) daemon.send(text);
    EXPECT_EQ(line.receive_raw(), "RSIP\0"s);
    // receive_all drops the closing zero and receive_raw keeps it, so only the raw form tells the
    // first two messages apart. A message with nothing but the zero still counts as one, with an
    // empty text.
    EXPECT_EQ(line.receive_all(), (std::vector<std::string>{"RSIP", "", long_text}));
    // This now works because the line answers whoever wrote to it last.
    EXPECT_TRUE(line.send("hd"));
    EXPECT_EQ(daemon.receive_raw(), "hd");
  }
}

TEST(linesim, the_program_works_on_pipes_and_outlasts_its_input) {
  linesim daemon("/tmp/daemon", "/tmp/line");
  child program({LINESIM, "/tmp/line", "/tmp/daemon"});
  // The second line holds a typed backslash and n, which the program sends as a real newline. The
  // last line has no newline and must still be sent when the input ends.
  const std::string typed = "hd\nMSG a\\nb\n1234";
  ASSERT_EQ(write(program.input.get(), typed.data(), typed.size()), std::ssize(typed));
  // Closes the program's input. It must keep running, since the message sent below is still to be
  // printed.
  program.input.reset();
  for (const char* command : {"hd", "MSG a\nb", "1234"}) {
    ASSERT_TRUE(readable(daemon.fd()));
    EXPECT_EQ(daemon.receive_raw(), command);
  }

  daemon.send("STATE CCP/1.0\nphone-state: IDLE\n\0"s);
  // Newlines inside the message are printed as backslash and n, so one message stays one line, and
  // the closing zero is left out.
  EXPECT_EQ(program.read_line(), "STATE CCP/1.0\\nphone-state: IDLE\\n");
  EXPECT_EQ(program.terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists("/tmp/line"));
}

}  // namespace
}  // namespace fxsipd
