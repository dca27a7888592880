#include "core/log.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <vector>

namespace fxsipd {
namespace {

log_sink current_sink = nullptr;

// `room` holds `length` characters and has at least one more place.
void write_line(log_stream stream, std::span<char> room, size_t length) {
  if (length == 0 || room[length - 1] != '\n') room[length++] = '\n';
  if (current_sink != nullptr) return current_sink(stream, {room.data(), length});
  const int fd = stream == log_stream::out ? STDOUT_FILENO : STDERR_FILENO;
  for (auto rest = room.first(length); !rest.empty();) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written > 0) {
      rest = rest.subspan(static_cast<size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      return;  // Nobody is listening; there is nowhere to say so.
    }
  }
}

}  // namespace

void log_use(log_sink sink) {
  current_sink = sink;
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
