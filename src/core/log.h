// Diagnostics: one line per event, no levels and no log file. Every line of the daemon goes through
// here. Passwords and keys are never given to these macros.
#pragma once

#include <string_view>

namespace fxsipd {

enum class log_stream { out, err };

// Formats one line and writes it whole, adding the line end when it is missing. An ordinary line
// allocates nothing. errno is what "%m" shows, and is preserved.
[[gnu::format(printf, 2, 3)]] void log_line(log_stream stream, const char* format, ...);

// From now on lines wait for log_flush, and go out in order, several to a system call. The daemon
// asks for this; the loop flushes before it sleeps, and so does whatever may block for long before
// that; exit() flushes too.
void log_hold_lines();
void log_flush();

// Hands the lines to `sink` instead, so that a test can read them; nullptr restores the streams.
using log_sink = void (*)(log_stream stream, std::string_view line);
void log_use(log_sink sink);

}  // namespace fxsipd

// The two arguments that "%.*s" needs for a string or a view.
#define LOG_VIEW(text) \
  static_cast<int>(std::string_view(text).size()), std::string_view(text).data()

#define LOG_LOCATED(prefix, format, ...)                                                \
  ::fxsipd::log_line(::fxsipd::log_stream::err, prefix format, __FILE_NAME__, __LINE__, \
                     __func__ __VA_OPT__(, ) __VA_ARGS__)

// A fixed message, and one that carries values, behind the place it comes from in green.
#define LOG_MSG(text) LOG_LOCATED("\033[1;32m%s:%d:%s():\033[m\t\t", text)
#define LOG_FMT(format, ...) LOG_LOCATED("\033[1;32m%s:%d:%s():\033[m\n\t", format, __VA_ARGS__)
#define LOG_CHECKPOINT() LOG_MSG("CHECKPOINT")

// The same place without colour, for the transaction layer and offer/answer.
#define LOG_TRACE(...) LOG_LOCATED("%s:%d:%s():", __VA_ARGS__)

// A bare line on standard error, or on standard output.
#define LOG_ERR(...) ::fxsipd::log_line(::fxsipd::log_stream::err, __VA_ARGS__)
#define LOG_OUT(...) ::fxsipd::log_line(::fxsipd::log_stream::out, __VA_ARGS__)
