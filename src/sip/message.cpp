#include "sip/message.h"

#include <algorithm>

#include "core/text.h"
#include "sip/record.h"

namespace fxsipd {
namespace {

template <class Record>
using record_parser = std::optional<Record> (&)(std::string_view text);

template <class Record>
bool set_once(std::optional<Record>& field, std::string_view text, record_parser<Record> parse) {
  if (text.empty()) return true;
  if (field) return false;
  field = parse(text);
  return field.has_value();
}

template <class Record>
bool set_once(std::optional<Record>& field, std::string_view text, sip_record_reader<Record> read) {
  if (text.empty()) return true;
  if (field) return false;
  if (!read(field.emplace(), text)) field.reset();
  return field.has_value();
}

bool set_once(sip_content_length& field, std::string_view text) {
  if (text.empty()) return true;
  if (!field.empty()) return false;
  field = text;
  return true;
}

template <class Record>
bool add_value(sip_list<Record>& list, std::string_view text, record_parser<Record> parse) {
  if (text.empty()) return true;
  std::optional<Record> record = parse(text);
  if (record) list.push_back(std::move(*record));
  return record.has_value();
}

template <class Record>
bool add_value(sip_list<Record>& list, std::string_view text, sip_record_reader<Record> read) {
  if (text.empty() || read(list.emplace_back(), text)) return true;
  list.pop_back();
  return false;
}

bool add_value(sip_list<sip_content_length>& list, std::string_view text) {
  if (!text.empty()) list.emplace_back(text);
  return true;
}

sip_header trimmed_header(std::string_view name, std::string_view value) {
  return {std::string(trim(name)), std::string(trim(value))};
}

}  // namespace

bool sip_message_is_response_for(const sip_message& message, std::string_view method) {
  return sip_message_is_response(message) && message.cseq && message.cseq->method == method;
}

std::string_view sip_message_from_tag(const sip_message& message) {
  return message.from ? sip_from_tag(*message.from) : "";
}

std::string_view sip_message_to_tag(const sip_message& message) {
  return message.to ? sip_from_tag(*message.to) : "";
}

std::string_view sip_message_branch(const sip_message& message) {
  return message.vias.empty() ? "" : sip_via_branch(message.vias.front());
}

std::string_view sip_message_cseq_method(const sip_message& message) {
  return message.cseq ? std::string_view(message.cseq->method) : "";
}

std::string_view sip_message_body(const sip_message& message) {
  return message.bodies.empty() ? "" : std::string_view(message.bodies.front().body);
}

const sip_header* sip_message_header_get_byname(const sip_message& message, std::string_view name,
                                                const sip_header* after) {
  const sip_header* const end = message.headers.data() + message.headers.size();
  const sip_header* const found =
      std::find_if(after ? after + 1 : message.headers.data(), end,
                   [&](const sip_header& header) { return iequals(header.name, name); });
  return found == end ? nullptr : found;
}

std::string_view sip_message_header_value(const sip_message& message, std::string_view name) {
  const sip_header* header = sip_message_header_get_byname(message, name);
  return header ? std::string_view(header->value) : "";
}

bool sip_message_set_call_id(sip_message& message, std::string_view text) {
  return set_once(message.call_id, text, sip_call_id_parse);
}

bool sip_message_set_content_length(sip_message& message, std::string_view text) {
  return set_once(message.content_length, text);
}

bool sip_message_set_cseq(sip_message& message, std::string_view text) {
  return set_once(message.cseq, text, sip_cseq_parse);
}

bool sip_message_set_from(sip_message& message, std::string_view text) {
  return set_once(message.from, text, sip_from_read);
}

bool sip_message_set_to(sip_message& message, std::string_view text) {
  return set_once(message.to, text, sip_from_read);
}

bool sip_message_set_mime_version(sip_message& message, std::string_view text) {
  return set_once(message.mime_version, text);
}

bool sip_message_set_content_type(sip_message& message, std::string_view text) {
  if (message.content_type) return false;
  message.content_type = sip_content_type_parse(text);
  return true;
}

bool sip_message_set_via(sip_message& message, std::string_view text) {
  return add_value(message.vias, text, sip_via_read);
}

bool sip_message_set_route(sip_message& message, std::string_view text) {
  return add_value(message.routes, text, sip_from_read);
}

bool sip_message_set_record_route(sip_message& message, std::string_view text) {
  return add_value(message.record_routes, text, sip_from_read);
}

bool sip_message_set_contact(sip_message& message, std::string_view text) {
  return add_value(message.contacts, text, sip_contact_read);
}

bool sip_message_set_accept(sip_message& message, std::string_view text) {
  return add_value(message.accepts, text, sip_content_type_parse);
}

bool sip_message_set_accept_encoding(sip_message& message, std::string_view text) {
  return add_value(message.accept_encodings, text, sip_accept_encoding_parse);
}

bool sip_message_set_accept_language(sip_message& message, std::string_view text) {
  return add_value(message.accept_languages, text, sip_accept_encoding_parse);
}

bool sip_message_set_allow(sip_message& message, std::string_view text) {
  return add_value(message.allows, text);
}

bool sip_message_set_content_encoding(sip_message& message, std::string_view text) {
  return add_value(message.content_encodings, text);
}

bool sip_message_set_call_info(sip_message& message, std::string_view text) {
  return add_value(message.call_infos, text, sip_call_info_parse);
}

bool sip_message_set_alert_info(sip_message& message, std::string_view text) {
  return add_value(message.alert_infos, text, sip_call_info_parse);
}

bool sip_message_set_error_info(sip_message& message, std::string_view text) {
  return add_value(message.error_infos, text, sip_call_info_parse);
}

bool sip_message_set_authorization(sip_message& message, std::string_view text) {
  return add_value(message.authorizations, text, sip_authorization_parse);
}

bool sip_message_set_proxy_authorization(sip_message& message, std::string_view text) {
  return add_value(message.proxy_authorizations, text, sip_authorization_parse);
}

bool sip_message_set_www_authenticate(sip_message& message, std::string_view text) {
  return add_value(message.www_authenticates, text, sip_www_authenticate_parse);
}

bool sip_message_set_proxy_authenticate(sip_message& message, std::string_view text) {
  return add_value(message.proxy_authenticates, text, sip_www_authenticate_parse);
}

bool sip_message_append_via(sip_message& message, std::string_view text) {
  std::optional<sip_via> via = sip_via_parse(text);
  if (via) sip_list_add(message.vias, std::move(*via), 0);
  return via.has_value();
}

void sip_message_set_header(sip_message& message, std::string_view name, std::string_view value) {
  message.headers.push_back(trimmed_header(name, value));
}

void sip_message_set_topheader(sip_message& message, std::string_view name,
                               std::string_view value) {
  sip_list_add(message.headers, trimmed_header(name, value), 0);
}

void sip_message_set_body(sip_message& message, std::string_view content) {
  message.bodies.push_back({.body = std::string(content)});
}

bool sip_message_set_body_mime(sip_message& message, std::string_view part) {
  return !part.empty() && add_value(message.bodies, part, sip_body_parse_mime);
}

bool sip_message_fix_last_via_header(sip_message& message, std::string_view address, int port) {
  if (sip_message_is_response(message)) return true;
  sip_via* via = sip_list_get(message.vias, 0);
  if (!via || via->host.empty()) return false;
  sip_uri_param* rport = sip_uri_param_get_byname(via->params, "rport");
  if (rport && rport->value.empty()) rport->value = std::to_string(port);
  if (via->host != address) sip_uri_param_add(via->params, "received", address);
  return true;
}

}  // namespace fxsipd
