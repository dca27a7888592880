#include "transaction/sip_destination.h"

#include "core/text.h"

namespace fxsipd {
namespace {

std::string_view param_or(const sip_via& via, std::string_view name, std::string_view otherwise) {
  const std::string_view value = sip_uri_param_value(via.params, name);
  return value.empty() ? otherwise : value;
}

}  // namespace

std::optional<uint16_t> sip_port_parse(std::string_view text) {
  if (text.empty()) return SIP_DEFAULT_PORT;
  const uint32_t port = parse_decimal(text, UINT16_MAX).value_or(0);
  if (port == 0) return std::nullopt;
  return static_cast<uint16_t>(port);
}

sip_destination sip_uri_destination(const sip_uri& uri) {
  return {.host = uri.host, .port = sip_port_parse(uri.port)};
}

sip_destination sip_via_destination(const sip_via& via) {
  return {.host = std::string(param_or(via, "maddr", param_or(via, "received", via.host))),
          .port = sip_port_parse(param_or(via, "rport", via.port))};
}

}  // namespace fxsipd
