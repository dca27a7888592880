#include "ua/sipmsg.h"

#include <array>
#include <climits>
#include <ctime>

#include "core/log.h"
#include "core/options.h"
#include "platform/getsyscfg.h"
#include "sip/text.h"
#include "ua/host_port.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

constexpr int MAX_ZONE_HOURS = 24;

void add_user_agent(sip_message& message, const phone& p) {
  sip_message_set_header(message, "User-Agent",
                         p.s_user_agent.empty() ? "QEX SIP" : p.s_user_agent.c_str());
}

sip_message new_response(const sip_message& request, const phone& p, int status) {
  sip_message response{.status_code = status, .reason_phrase = std::string(get_reason(status))};
  response.from = request.from;
  response.to = request.to;
  response.call_id = request.call_id;
  response.cseq = request.cseq;
  vias_copy(request, response);
  record_routes_copy(request, response);
  add_user_agent(response, p);
  return response;
}

}  // namespace

std::string sip_call_id_new_random() {
  return std::to_string(sip_build_random_number());
}

void call_id_set_host(sip_call_id& call_id, const phone& p) {
  call_id.host = get_client_ip(p.s_public_addr);
}

std::string next_cseq(int& counter) {
  counter = counter == INT_MAX ? 1 : counter + 1;
  return std::to_string(counter);
}

sip_via new_via(const phone& p, bool rport) {
  const sip_uri own = make_sip_uri({}, p.s_public_addr);
  sip_via via{.version = "2.0", .protocol = "UDP", .host = own.host, .port = own.port};
  if (rport) sip_uri_param_add(via.params, "rport");
  sip_uri_param_add(via.params, "branch", "z9hG4bK" + std::to_string(sip_build_random_number()));
  return via;
}

sip_message new_request(const phone& p, std::string_view method, sip_uri uri, std::string cseq) {
  sip_message request{.req_uri = std::move(uri), .sip_method = std::string(method)};
  request.cseq = sip_cseq{.method = request.sip_method, .number = std::move(cseq)};
  request.vias = {new_via(p)};
  return request;
}

void add_hop_headers(sip_message& request, const phone& p) {
  sip_message_set_header(request, "Max-Forwards", std::to_string(p.i_max_forwards));
  add_user_agent(request, p);
}

void add_mac_header(sip_message& request) {
  if (gi_fast_crypt != 0) sip_message_set_header(request, "MAC", getsyscfg("MAC0%-").value_or(""));
}

void set_body(sip_message& message, std::string_view content_type, std::string_view body) {
  message.content_type = sip_content_type_parse(content_type);
  message.bodies = {sip_body{.body = std::string(body)}};
}

bool set_sdp_body(sip_message& message, const std::optional<sdp_message>& sdp) {
  const auto text = sdp ? sdp_message_to_str(*sdp) : std::nullopt;
  if (text) set_body(message, "application/sdp", *text);
  return text.has_value();
}

int get_timezone() {
  const std::string setting = getsyscfg("TZ").value_or("");
  std::string_view zone = setting;
  if (zone.starts_with("GMT")) zone.remove_prefix(3);
  if (!zone.starts_with('+') && !zone.starts_with('-')) return 0;
  const int hours = to_int(zone.substr(1));
  if (hours < -MAX_ZONE_HOURS || hours > MAX_ZONE_HOURS) return 0;
  return zone.front() == '-' ? -hours : hours;
}

std::string format_date(wall_time time, seconds offset) {
  const std::time_t shifted = time + offset.count();
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  std::array<char, 64> text{};
  // Not the form of RFC 3261 section 20.17, but the one that this device's servers know.
  return {text.data(),
          std::strftime(text.data(), text.size(), "%a,  %d  %b  %Y  %H:%M:%S GMT", &fields)};
}

std::string_view get_reason(int status) {
  return sip_message_get_reason(status);
}

void vias_copy(const sip_message& request, sip_message& response) {
  response.vias = request.vias;
}

void record_routes_copy(const sip_message& request, sip_message& response) {
  response.record_routes = request.record_routes;
}

sip_message build_response_msg(const sip_message& request, phone& p, int status) {
  LOG_MSG("build response msg !!!!!!!!!!!!!!!!!!");
  if (request.to) LOG_OUT("\n\norg to: %s\n\n", sip_to_to_str(*request.to).c_str());
  sip_message response = new_response(request, p, status);
  if (!set_route2(response, p, request)) LOG_MSG("set route fail!");
  log_sip_message("Response msg:", response);
  return response;
}

sip_message build_3xx_msg(const sip_message& request, alias& account, int status) {
  sip_message response = new_response(request, phone_of(account), status);
  response.contacts = {make_name_addr(account.s_forward_number, account.s_server)};
  set_route_by_alias(response, account);
  return response;
}

void phone_reply(phone& p, sip_transaction& transaction, int status, std::string_view warning) {
  sip_message response = build_response_msg(*transaction.orig_request, p, status);
  ensure_to_tag(response);
  if (!warning.empty()) sip_message_set_header(response, "Warning", warning);
  phone_send_response(transaction, std::move(response));
}

void ensure_to_tag(sip_message& response, std::string_view tag) {
  if (!response.to || !sip_from_tag(*response.to).empty()) return;
  sip_from_set_tag(*response.to, tag.empty() ? sip_call_id_new_random() : std::string(tag));
}

}  // namespace fxsipd
