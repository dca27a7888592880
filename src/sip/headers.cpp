#include "sip/headers.h"

#include "core/text.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

// Reads "element;param;param", whose element is at least `element_end` characters long.
template <class Record>
std::optional<Record> parse_element_and_params(std::string_view text, size_t element_end) {
  const size_t params_start = sip_params_start(text, element_end);
  const std::string_view element = trim(text.substr(0, params_start));
  sip_params params;
  if (element.empty() || !sip_generic_param_parseall(params, text.substr(params_start))) {
    return std::nullopt;
  }
  return Record{std::string(element), std::move(params)};
}

std::string element_and_params_to_str(const std::string& element, const sip_params& params) {
  return element.empty() ? "" : element + sip_generic_params_to_str(params);
}

}  // namespace

std::optional<sip_call_id> sip_call_id_parse(std::string_view text) {
  const size_t at = text.find('@');
  sip_call_id call_id{.number = std::string(trim(text.substr(0, at)))};
  if (call_id.number.empty()) return std::nullopt;
  if (at != npos) call_id.host.emplace(trim(text.substr(at + 1)));
  return call_id;
}

std::string sip_call_id_to_str(const sip_call_id& call_id) {
  if (call_id.number.empty() || !call_id.host) return call_id.number;
  return concat({call_id.number, "@", *call_id.host});
}

bool sip_call_id_match(const sip_call_id& a, const sip_call_id& b) {
  return !a.number.empty() && a == b;
}

std::optional<sip_cseq> sip_cseq_parse(std::string_view text) {
  std::string_view number = trim(take_until(text, ' '));
  const std::string_view method = trim(text);
  if (number.empty() || method.empty()) return std::nullopt;
  // The number is an integer (RFC 3261 section 20.16): 0009 is 9, also to whoever compares it with
  // the 9 of an ACK.
  while (number.size() > 1 && number.front() == '0' && is_digit(number[1])) number.remove_prefix(1);
  return sip_cseq{.method = std::string(method), .number = std::string(number)};
}

std::string sip_cseq_to_str(const sip_cseq& cseq) {
  if (cseq.number.empty() || cseq.method.empty()) return {};
  return concat({cseq.number, " ", cseq.method});
}

bool sip_cseq_match(const sip_cseq& a, const sip_cseq& b) {
  const auto family = [](std::string_view method) { return method == "ACK" ? "INVITE" : method; };
  return !a.number.empty() && !a.method.empty() && a.number == b.number &&
         family(a.method) == family(b.method);
}

std::optional<sip_content_type> sip_content_type_parse(std::string_view text) {
  const std::string_view type = trim(take_until(text, '/'));
  const size_t params_start = sip_params_start(text);
  const std::string_view subtype = trim(text.substr(0, params_start));
  sip_params params;
  if (type.empty() || subtype.empty() ||
      !sip_generic_param_parseall(params, text.substr(params_start))) {
    return std::nullopt;
  }
  return sip_content_type{std::string(type), std::string(subtype), std::move(params)};
}

std::string sip_content_type_to_str(const sip_content_type& content_type) {
  if (content_type.type.empty() || content_type.subtype.empty()) return {};
  // RFC 2045 section 5.1 has no parameter without a value, but one that was received so is written
  // so again: the message that carries it can still be answered.
  return concat({content_type.type, "/", content_type.subtype,
                 content_type.params.empty() ? "" : " ",
                 sip_generic_params_to_str(content_type.params)});
}

bool sip_content_type_is(const sip_content_type& content_type, std::string_view type,
                         std::string_view subtype) {
  return iequals(content_type.type, type) && iequals(content_type.subtype, subtype);
}

std::optional<sip_call_info> sip_call_info_parse(std::string_view text) {
  const size_t close = text.find('>', text.find('<'));
  if (close == npos) return std::nullopt;
  return parse_element_and_params<sip_call_info>(text, close);
}

std::string sip_call_info_to_str(const sip_call_info& info) {
  return element_and_params_to_str(info.uri, info.params);
}

std::optional<sip_accept_encoding> sip_accept_encoding_parse(std::string_view text) {
  return parse_element_and_params<sip_accept_encoding>(text, 0);
}

std::string sip_accept_encoding_to_str(const sip_accept_encoding& encoding) {
  return element_and_params_to_str(encoding.element, encoding.params);
}

std::string sip_header_to_str(const sip_header& header) {
  return header.name.empty() ? "" : concat({header.name, ": ", header.value});
}

}  // namespace fxsipd
