// Datagrams built to make a parser slow, from 1 KB to the 64 KB that UDP can carry. Parsing time is
// linear when bytes_per_second holds steady as they grow.
#include <benchmark/benchmark.h>

#include "core/text.h"
#include "sip/message.h"

namespace fxsipd {
namespace {

std::string repeated(std::string_view piece, size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

void measure(benchmark::State& state, std::string_view headers, std::string_view body = "") {
  const std::string datagram =
      concat({"OPTIONS sip:gw.example.org SIP/2.0\r\n", headers, "\r\n\r\n", body});
  for (auto _ : state) {
    // An early refusal would look fast and show nothing.
    if (!sip_message_parse2(datagram)) return state.SkipWithError("the datagram was refused");
  }
  const auto size = static_cast<int64_t>(datagram.size());
  state.SetComplexityN(size);
  state.SetBytesProcessed(state.iterations() * size);
}

void header(benchmark::State& state, const char* head, const char* piece, const char* tail) {
  measure(state, concat({head, repeated(piece, state.range(0)), tail}));
}

void long_name_and_commas(benchmark::State& state) {
  const size_t half = state.range(0) / 2;
  measure(state, concat({repeated("x", half), ": ", repeated("a,", half)}));
}

// The body matches all but the end of the delimiter at every position.
void long_boundary(benchmark::State& state) {
  const std::string boundary = repeated("-", state.range(0) / 8) + "x";
  measure(state, "Content-Type: multipart/mixed;boundary=" + boundary,
          concat({"--", boundary, "\r\nA: b\r\n\r\n", repeated("-", state.range(0) * 5 / 8), "--",
                  boundary, "--"}));
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(header, commas, "Supported: ", "a,", "a")->Apply(sizes);
BENCHMARK_CAPTURE(header, contacts, "Contact: ", "<sip:a@b>,", "*")->Apply(sizes);
BENCHMARK_CAPTURE(header, folds, "Subject: a", "\r\n a", "")->Apply(sizes);
BENCHMARK_CAPTURE(header, quotes, "Supported: a,", "\"\"", "")->Apply(sizes);
BENCHMARK_CAPTURE(header, escaped_quotes, "From: \"", "\\\\\\\"", "\" <sip:a@b>")->Apply(sizes);
BENCHMARK_CAPTURE(header, open_brackets, "Supported: a,", "<", "")->Apply(sizes);
BENCHMARK_CAPTURE(header, header_params, "From: <sip:a@b>", ";a", "=b")->Apply(sizes);
BENCHMARK_CAPTURE(header, uri_params, "From: <sip:a@b", ";%61", "=b>")->Apply(sizes);
BENCHMARK_CAPTURE(header, uri_headers, "From: <sip:a@b?", "a=b&", "a=b>")->Apply(sizes);
BENCHMARK_CAPTURE(header, auth_params, "WWW-Authenticate: Digest ", "a,", "b=\"c\"")->Apply(sizes);
BENCHMARK_CAPTURE(header, lines, "", "a:\r", "a:")->Apply(sizes);
BENCHMARK(long_name_and_commas)->Apply(sizes);
BENCHMARK(long_boundary)->Apply(sizes);

}  // namespace
}  // namespace fxsipd
