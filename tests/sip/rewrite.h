// Checks a record's parser and writer together, from a table.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace fxsipd {

// Markers for the expected column. They cannot be used as ordinary expected text, since
// `unchanged` is replaced by the input.
inline constexpr std::string_view unchanged = "(unchanged)";
inline constexpr std::string_view refused = "(refused)";
inline constexpr std::string_view unwritable = "";

// A case with a single string must come back exactly as received.
struct rewrite {
  std::string_view received;
  std::string_view written = unchanged;
};

template <class Parse, class ToStr>
void expect_rewrites(Parse parse, ToStr to_str, std::initializer_list<rewrite> cases) {
  for (const auto& [received, written] : cases) {
    const auto record = parse(received);
    // A refusal becomes the `refused` marker, so one comparison covers both outcomes.
    EXPECT_EQ(record ? to_str(*record) : std::string(refused),
              written == unchanged ? received : written)
        << "received: " << received;
  }
}

}  // namespace fxsipd
