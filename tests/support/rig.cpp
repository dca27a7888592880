/*
 * Runs the daemon inside the test's own process, pass by pass, on a clock that moves only when the
 * rig moves it. The constructor makes the first phone and the server and redirects the log, the
 * random bytes and the settings; `try_start` then covers two files in /etc, parses the arguments
 * and initialises the app. After that, `settle` repeats `pass` until neither the daemon nor a
 * phone or peer has anything to do, and `advance_until` jumps the clock to the next deadline and
 * settles again. The log hook finds its rig through `current`.
 */
#include "support/rig.h"

#include <poll.h>
#include <sys/mount.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/app.h"
#include "app/command_line.h"
#include "app/sip_defaults.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

constexpr int MAX_PASSES = 20000;  // At one instant; more is a runaway loop.
constexpr size_t MAX_FLOW = 200;
constexpr size_t MAX_LOG = size_t{1} << 20;
constexpr const char* STORE_PATH = "/tmp/rig.conf";

rig* current = nullptr;
std::mt19937 generator;

bool tracing() {
  static const bool on = std::getenv("FXSIPD_TRACE") != nullptr;
  return on;
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void keep_log(log_stream /*stream*/, std::string_view line) {
  if (tracing()) print(line);
  // Past 2 MiB the oldest 1 MiB goes in one cut, so that the text is not moved for every line. The
  // cut may fall inside a line.
  if (current->log.size() > 2 * MAX_LOG) current->log.erase(0, MAX_LOG);
  current->log += line;
}

void repeatable_bytes(std::span<uint8_t> out) {
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(generator());
}

[[noreturn]] void give_up(std::string_view reason) {
  print(concat({reason, "\n"}));
  std::abort();
}

// Before anything is bound: outside the sandbox that would take the sockets of a real daemon.
std::list<rig_phone>& in_sandbox(std::list<rig_phone>& phones) {
  // Passes `phones` through so that the checks run within the initialiser of `phone`; in the
  // constructor's body they would come after the phone, the server and the probe are made.
  if (std::getenv("FXSIPD_SANDBOX") == nullptr) give_up("The rig runs only under scripts/sandbox.");
  if (current != nullptr) give_up("There is a rig already.");
  return phones;
}

void write_file(const std::string& path, std::string_view content) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) give_up("cannot write " + path);
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

// Gives the path that is now covered.
std::string cover_etc_file(const std::string& name, std::string_view content) {
  const std::string ours = "/tmp/rig." + name;
  std::string path = "/etc/" + name;
  write_file(ours, content);
  // The bind mount lays our file over the one in /etc, which stays unchanged on disk and shows
  // again once the destructor unmounts.
  if (::mount(ours.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    give_up("cannot cover " + path);
  }
  return path;
}

}  // namespace

rig::rig()
    : phone(in_sandbox(phones_).emplace_back(*this, 0)),
      server(peers_.emplace_back(*this, SERVER_ADDRESS)),
      probe_(bind_socket(parse_sockaddr_in("127.0.0.254:0").value(), SOCK_DGRAM)) {
  // Before `log_use`, because `keep_log` follows `current` without a check.
  current = this;
  log_use(keep_log);
  generator.seed();
  random_use(repeatable_bytes);
  set_store({});
  set_environment({concat({"SYSCFG_FILE=", STORE_PATH})});
  on_failure = [this](const rig_failure& failure) {
    give_up(concat({flow(), failure.where.file, ":", std::to_string(failure.where.line), ": ",
                    failure.message}));
  };
}

rig::~rig() {
  // The app goes first, while its files, variables and hooks are still in place; `current` goes
  // last, after the log hook that needs it.
  app_.reset();
  for (const std::string& path : mounts_) ::umount2(path.c_str(), MNT_DETACH);
  for (const std::string& name : variables_) ::unsetenv(name.c_str());
  random_use(nullptr);
  log_use(nullptr);
  current = nullptr;
}

rig_phone& rig::add_phone() {
  return phones_.emplace_back(*this, static_cast<int>(phones_.size()));
}

rig_peer& rig::add_peer(std::string_view address) {
  return peers_.emplace_back(*this, address);
}

void rig::set_store(const texts& entries) {
  for (const std::string& entry : entries) store_ += entry + "\n";
  write_file(STORE_PATH, store_);
}

void rig::set_environment(const texts& entries) {
  for (std::string_view entry : entries) {
    // `take_until` moves `entry` past the first '=', so "A=b=c" gives the name "A" and leaves
    // "b=c" as the value.
    const std::string& name = variables_.emplace_back(take_until(entry, '='));
    ::setenv(name.c_str(), std::string(entry).c_str(), 1);
  }
}

bool rig::try_start(const texts& arguments) {
  // `app_` is set before `app_init` runs, so a failed start counts as well.
  if (app_) fail_fatally({}, "the daemon has been started before");
  mounts_ = {cover_etc_file("hosts", hosts), cover_etc_file("resolv.conf", resolv_conf)};

  texts words = {"fxsipd"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  config_ = std::make_unique<app_config>();
  set_sip_default_value();
  parse_cmd(static_cast<int>(words.size()), argv.data(), *config_);
  app_ = std::make_unique<app>();
  started_ = app_init(*app_, *config_) == 0;
  settle();
  return started_;
}

void rig::start(const texts& options, place where) {
  texts arguments = {"-s", server.host,
                     "-u", std::string(OWN_NUMBER),
                     "-n", "Alice",
                     "-l", std::string(OWN_LOGIN),
                     "-p", std::string(OWN_PASSWORD)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (!try_start(arguments)) fail_fatally(where, "the daemon did not start:\n" + log);
}

// A busy kernel may put off delivering on loopback, but it keeps the order: once a datagram to
// ourselves is back, the earlier ones have arrived too.
void rig::await_loopback() {
  const socket_address self(socket_local_address(probe_.get()).value());
  char byte = 0;
  ::sendto(probe_.get(), &byte, 1, 0, self.get(), self.size());
  pollfd entry{.fd = probe_.get(), .events = POLLIN};
  while (::recv(probe_.get(), &byte, 1, 0) < 0) ::poll(&entry, 1, -1);
}

bool rig::pass() {
  await_loopback();
  clock.advance(1us);  // A timer fires only when its expiry is strictly past.
  // `|=` does not short-circuit, so each phone and peer is read in each pass, even when the daemon
  // was busy.
  bool busy = app_run_once(*app_, 0);
  for (rig_phone& each : phones_) busy |= each.collect();
  for (rig_peer& each : peers_) busy |= each.collect();
  return busy;
}

void rig::settle() {
  if (!started_) return;
  for (int passes = 0; pass(); ++passes) {
    // The 20001st busy pass in a row fails; by then the passes alone have moved the clock by about
    // 20 ms.
    if (passes == MAX_PASSES) fail_fatally({}, "the daemon does not come to rest");
  }
}

// Time moves as far as the daemon would sleep in `poll`, by its own reckoning, so that a wrong
// time-out shows here as it would on the board.
bool rig::advance_until(const std::function<bool()>& done, milliseconds limit) {
  settle();
  const steady_time end = clock.now() + limit;
  while (!done()) {
    const steady_time::duration rest = end - clock.now();
    // `done` has just been asked, so a condition that comes true at the very end still counts.
    if (rest <= rest.zero()) return false;
    const steady_time::duration sleep = milliseconds(started_ ? app_poll_timeout(*app_) : INT_MAX);
    // If the daemon would sleep 200 ms each time, a limit of 500 ms is covered in jumps of 200,
    // 200 and just under 100, since the passes use up some microseconds.
    clock.advance(std::min(sleep, rest));
    settle();
  }
  return true;
}

void rig::advance(milliseconds duration) {
  advance_until([] { return false; }, duration);
}

bool rig::logged(std::string_view piece) const {
  return contains(log, piece);
}

void rig::note(std::string_view who, std::string_view what) {
  std::array<char, 64> head;
  std::snprintf(head.data(), head.size(), "%10.3f  %-15.*s ",
                std::chrono::duration<double>(clock.elapsed()).count(), LOG_VIEW(who));
  if (flow_.size() == MAX_FLOW) flow_.pop_front();
  flow_.push_back(concat({head.data(), what, "\n"}));
  if (tracing()) print(flow_.back());
}

std::string rig::flow() const {
  std::string text;
  for (const std::string& entry : flow_) text += entry;
  return text;
}

void rig::fail(place where, std::string message) {
  on_failure({where, std::move(message)});
}

void rig::fail_fatally(place where, std::string message) {
  const rig_failure failure{where, std::move(message), true};
  // A peer that cannot bind fails while `server` is being initialised, when `on_failure` does not
  // exist yet and `current` is not this rig. That case goes straight to `give_up`, as does a
  // handler that returns.
  if (current == this) on_failure(failure);
  give_up(failure.message);
}

}  // namespace fxsipd
