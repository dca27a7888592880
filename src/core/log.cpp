#include "core/log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace fxsipd {
namespace {

log_sink current_sink = nullptr;

void write_all(log_stream stream, std::string_view text) {
  const int fd = stream == log_stream::out ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      return;  // Nobody is listening; there is nowhere to say so.
    }
  }
}

// A busy pass writes dozens of lines, and a system call for each costs more than the SIP work
// itself. So lines wait here, whole, until the loop is about to sleep or to block. One write of at
// most PIPE_BUF bytes stays in one piece among other writers of the same pipe.
struct held_lines {
  std::array<char, PIPE_BUF> text;
  size_t size = 0;
  log_stream stream = log_stream::out;
};
held_lines held;
bool holding = false;

void write_held() {
  write_all(held.stream, {held.text.data(), held.size});
  held.size = 0;
}

// The lines of both streams keep their order: a line for the other stream sends what waits first.
void hold_line(log_stream stream, std::string_view line) {
  if (held.size > 0 && (held.stream != stream || held.size + line.size() > held.text.size())) {
    write_held();
  }
  if (line.size() > held.text.size()) return write_all(stream, line);
  held.stream = stream;
  std::copy(line.begin(), line.end(), held.text.begin() + static_cast<std::ptrdiff_t>(held.size));
  held.size += line.size();
}

// What waits is not lost when the process ends by exit().
[[maybe_unused]] const int flush_at_exit = std::atexit(log_flush);

// `room` holds `length` characters and has at least one more place.
void write_line(log_stream stream, std::span<char> room, size_t length) {
  if (length == 0 || room[length - 1] != '\n') room[length++] = '\n';
  if (current_sink != nullptr) return current_sink(stream, {room.data(), length});
  if (!holding) return write_all(stream, {room.data(), length});
  hold_line(stream, {room.data(), length});
}

}  // namespace

void log_use(log_sink sink) {
  current_sink = sink;
}

void log_hold_lines() {
  holding = true;
}

void log_flush() {
  if (held.size > 0) write_held();
}

void log_line(log_stream stream, const char* format, ...) {
  const int saved_errno = errno;
  std::array<char, 2048> line;
  va_list args;
  va_start(args, format);
  const int result = std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);

  const size_t length = result < 0 ? 0 : static_cast<size_t>(result);
  if (length < line.size()) {
    write_line(stream, line, length);
  } else {
    std::vector<char> long_line(length + 1);
    errno = saved_errno;
    va_start(args, format);
    std::vsnprintf(long_line.data(), long_line.size(), format, args);
    va_end(args);
    write_line(stream, long_line, length);
  }
  errno = saved_errno;
}

}  // namespace fxsipd
