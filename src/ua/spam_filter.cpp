#include "ua/spam_filter.h"

#include "core/log.h"
#include "core/options.h"
#include "core/text.h"

namespace fxsipd {

const std::string_view gs_spam_pattern =
    "486 *[Dd][Oo] *[Nn][Oo][Tt] *[Dd][Ii][Ss][Tt][Uu][Rr][Bb].*"
    "[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0"
    "|[Cc][Aa][Nn][Cc][Ee][Ll].*"
    "[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0"
    "|[Bb][Yy][Ee].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2";

spam_regex::~spam_regex() {
  if (regex_) regfree(&*regex_);
}

bool spam_regex::compile(std::string_view pattern) {
  // Anchored, the search is one scan. Otherwise it starts over at every "BYE", and a datagram full
  // of them holds the loop for seconds.
  const std::string anchored = concat({"^.*(", pattern, ")"});
  if (regcomp(&regex_.emplace(), anchored.c_str(), REG_EXTENDED | REG_NOSUB) != 0) regex_.reset();
  return regex_.has_value();
}

bool spam_regex::matches(std::string_view text) const {
  return regex_ && regexec(&*regex_, std::string(text).c_str(), 0, nullptr, 0) == 0;
}

bool transport_spam_filter(const spam_regex& spam, std::string_view datagram) {
  if (gi_spam_filter == 0) {
    LOG_MSG("no need to check spam!");
    return false;
  }
  if (!spam.matches(datagram)) return false;
  LOG_MSG("msg match spam pattern!");
  return true;
}

}  // namespace fxsipd
