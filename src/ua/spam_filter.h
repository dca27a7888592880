// Drops the datagrams of one known source of nuisance calls before they are parsed.
#pragma once

#include <regex.h>

#include <optional>
#include <string_view>

namespace fxsipd {

extern const std::string_view gs_spam_pattern;

class spam_regex {
 public:
  spam_regex() = default;
  spam_regex(const spam_regex&) = delete;
  spam_regex& operator=(const spam_regex&) = delete;
  ~spam_regex();

  bool compile(std::string_view pattern);  // Extended syntax; called once.
  bool matches(std::string_view text) const;

 private:
  std::optional<regex_t> regex_;
};

// True for a datagram to drop.
bool transport_spam_filter(const spam_regex& spam, std::string_view datagram);

}  // namespace fxsipd
