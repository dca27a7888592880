// Much of what is written was received from a stranger first. So every line passes one check on its
// way out, and a value that would be read as more than it is fails the write.
#include "core/text.h"
#include "sip/message.h"
#include "sip/parser.h"

namespace fxsipd {
namespace {

constexpr size_t telephone_event_size = 4;
constexpr size_t content_length_width = 5;
constexpr size_t usual_message_size = 1024;

template <class Record>
using record_writer = std::string (&)(const Record& record);

std::string text_to_str(const sip_content_length& text) {
  return text;
}

// Collects the lines of a message, and remembers whether all of them were good.
class line_writer {
 public:
  line_writer() { text_.reserve(usual_message_size); }

  // An empty line is how a record says that it cannot be written.
  void line(std::string_view line) {
    ok_ = ok_ && !line.empty() && sip_is_one_line(line);
    text_.append(line).append("\r\n");
  }

  // A record of a line of its own must be read back as one value.
  void header(std::string_view name, std::string_view value) {
    ok_ = ok_ && read_back(name, value) == 1;
    line(concat({name, ": ", value}));
  }

  template <class Record>
  void single(std::string_view name, const std::optional<Record>& record,
              record_writer<Record> to_str) {
    if (record) header(name, to_str(*record));
  }

  template <class Record>
  void line_per_value(std::string_view name, const sip_list<Record>& list,
                      record_writer<Record> to_str) {
    for (const Record& record : list) header(name, to_str(record));
  }

  // On one line, unless a quote or bracket in one value would make the reader join or split them
  // otherwise: then a line for each.
  template <class Record>
  void joined(std::string_view name, const sip_list<Record>& list, record_writer<Record> to_str) {
    if (list.empty()) return;
    std::string values;
    size_t count = 0;
    for (const Record& record : list) {
      const std::string value = to_str(record);
      const size_t read = read_back(name, value);
      ok_ = ok_ && read != 0;
      count += read;
      values.append(values.empty() ? "" : ", ").append(value);
    }
    if (!ok_ || list.size() == 1 || read_back(name, values) == count) {
      line(concat({name, ": ", values}));
      return;
    }
    for (const Record& record : list) line(concat({name, ": ", to_str(record)}));
  }

  std::optional<std::string> finish(std::string_view body) && {
    if (!ok_) return std::nullopt;
    text_.append("\r\n").append(body);
    return std::move(text_);
  }

 private:
  // How many values a reader takes the text for; 0 for none. A stray quote or bracket in one value
  // changes which commas of a line separate values. The text of one value may itself be a list, as
  // the methods of one Allow text are.
  static size_t read_back(std::string_view name, std::string_view value) {
    if (value.empty()) return 0;
    if (!contains(value, ",")) return 1;
    sip_message message;
    return sip_message_store_header(message, name, trim(value));
  }

  std::string text_;
  bool ok_ = true;
};

std::string start_line(const sip_message& message) {
  const std::string_view version =
      message.sip_version.empty() ? sip_protocol_version : message.sip_version;
  if (sip_message_is_request(message)) {
    const std::string uri = sip_uri_to_str(message.req_uri);
    if (uri.empty() || contains(uri, " ")) return {};
    return concat({message.sip_method, " ", uri, " ", version});
  }
  if (message.status_code < 100 || message.status_code > 699 || !message.reason_phrase) return {};
  return concat({version, " ", std::to_string(message.status_code), " ", *message.reason_phrase});
}

// What a proxy needs comes first (RFC 3261 section 7.3.1).
void write_headers(line_writer& out, const sip_message& message, bool no_route) {
  out.line_per_value("Via", message.vias, sip_via_to_str);
  out.line_per_value("Record-Route", message.record_routes, sip_record_route_to_str);
  if (!no_route) out.line_per_value("Route", message.routes, sip_route_to_str);
  out.single("From", message.from, sip_from_to_str);
  out.single("To", message.to, sip_to_to_str);
  out.single("Call-ID", message.call_id, sip_call_id_to_str);
  out.single("CSeq", message.cseq, sip_cseq_to_str);
  out.line_per_value("Contact", message.contacts, sip_contact_to_str);
  out.line_per_value("Authorization", message.authorizations, sip_authorization_to_str);
  out.line_per_value("WWW-Authenticate", message.www_authenticates, sip_www_authenticate_to_str);
  out.line_per_value("Proxy-Authenticate", message.proxy_authenticates,
                     sip_www_authenticate_to_str);
  out.line_per_value("Proxy-Authorization", message.proxy_authorizations, sip_authorization_to_str);
  for (const sip_header& header : message.headers) out.line(sip_header_to_str(header));
  out.joined("Allow", message.allows, text_to_str);
  out.single("Content-Type", message.content_type, sip_content_type_to_str);
  out.joined("Content-Encoding", message.content_encodings, text_to_str);
  if (!message.mime_version.empty()) out.header("Mime-Version", message.mime_version);
  out.line_per_value("Call-Info", message.call_infos, sip_call_info_to_str);
  out.line_per_value("Alert-Info", message.alert_infos, sip_call_info_to_str);
  out.line_per_value("Error-Info", message.error_infos, sip_call_info_to_str);
  out.joined("Accept", message.accepts, sip_content_type_to_str);
  out.joined("Accept-Encoding", message.accept_encodings, sip_accept_encoding_to_str);
  out.joined("Accept-Language", message.accept_languages, sip_accept_encoding_to_str);
}

// The parts of a MIME message always get the boundary "++".
std::optional<std::string> bodies_to_str(const sip_message& message) {
  const bool mime = !message.mime_version.empty();
  std::string text;
  for (const sip_body& body : message.bodies) {
    const std::optional<std::string> part = sip_body_to_str(body);
    if (!part) return std::nullopt;
    text.append(mime ? "--++\r\n" : "").append(*part);
  }
  if (mime) text += "--++--\r\n";
  return text;
}

std::string right_aligned(std::string length) {
  if (length.size() < content_length_width) {
    length.insert(0, content_length_width - length.size(), ' ');
  }
  return length;
}

std::optional<std::string> write(const sip_message& message, bool no_route,
                                 std::string_view content_length, std::string_view body) {
  if (!message.from || !message.to) return std::nullopt;
  line_writer out;
  out.line(start_line(message));
  write_headers(out, message, no_route);
  out.header("Content-Length", content_length);
  return std::move(out).finish(body);
}

}  // namespace

std::optional<std::string> sip_message_to_str_route(const sip_message& message, bool no_route) {
  if (message.bodies.empty()) return write(message, no_route, "0", "");
  const std::optional<std::string> body = bodies_to_str(message);
  if (!body) return std::nullopt;
  return write(message, no_route, right_aligned(std::to_string(body->size())), *body);
}

std::optional<std::string> sip_message_to_str(const sip_message& message) {
  return sip_message_to_str_route(message, /*no_route=*/false);
}

std::optional<std::string> sip_message_to_str2_route(const sip_message& message, bool no_route) {
  const std::string_view event = sip_message_body(message).substr(0, telephone_event_size);
  if (event.size() < telephone_event_size || message.content_length.empty()) return std::nullopt;
  return write(message, no_route, right_aligned(message.content_length), event);
}

std::optional<std::string> sip_message_to_str2(const sip_message& message) {
  return sip_message_to_str2_route(message, /*no_route=*/false);
}

}  // namespace fxsipd
