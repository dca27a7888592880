#include "ua/dial_target.h"

#include "core/log.h"
#include "core/text.h"
#include "ua/host_port.h"

namespace fxsipd {

std::optional<sip_to> parse_dial_target(std::string_view text, std::string_view proxy) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  const bool has_scheme = istarts_with(text, "sip:") || contains(text, "<");
  if (!has_scheme && !contains(text, "@")) {
    auto user = sip_uri_parse(concat({"sip:", text, "@", proxy}));
    return user ? std::optional(sip_to{.url = std::move(*user)}) : std::nullopt;
  }

  auto target = sip_to_parse(concat({has_scheme ? "" : "sip:", text}));
  if (!target || target->url.host.empty()) return std::nullopt;
  put_user_at(target->url, proxy);
  return target;
}

void put_user_at(sip_uri& uri, std::string_view address) {
  if (!uri.username.empty()) return;
  LOG_MSG("no host");
  sip_uri user = make_sip_uri(uri.host, address);
  user.headers = std::move(uri.headers);
  uri = std::move(user);
  LOG_FMT("url=%s", sip_uri_to_str(uri).c_str());
}

}  // namespace fxsipd
