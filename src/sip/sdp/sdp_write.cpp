// The SDP writer: the lines in the order of RFC 4566 section 5, each ended by CR LF.
#include <algorithm>
#include <utility>

#include "sip/sdp/sdp_message.h"

namespace fxsipd {
namespace {

// Every stored value passes through here, so none can add a line or cut the text short.
class line_writer {
 public:
  line_writer& required(std::string_view prefix, std::string_view value) {
    if (!sdp_is_value(value)) failed_ = true;
    text_.append(prefix).append(value);
    return *this;
  }

  line_writer& if_set(std::string_view prefix, std::string_view value) {
    return value.empty() ? *this : required(prefix, value);
  }

  void end_line() { text_ += "\r\n"; }

  void line_if_set(std::string_view prefix, std::string_view value) {
    if (!value.empty()) required(prefix, value).end_line();
  }

  std::optional<std::string> finish() {
    if (failed_) return std::nullopt;
    return std::move(text_);
  }

 private:
  std::string text_;
  bool failed_ = false;
};

void write(line_writer& out, const sdp_connection& c) {
  out.required("c=", c.c_nettype).required(" ", c.c_addrtype).required(" ", c.c_addr);
  out.if_set("/", c.c_addr_multicast_ttl).if_set("/", c.c_addr_multicast_int).end_line();
}

void write(line_writer& out, const sdp_bandwidth& b) {
  out.required("b=", b.b_bwtype).required(":", b.b_bandwidth).end_line();
}

void write(line_writer& out, const sdp_time_descr& t) {
  out.required("t=", t.t_start_time).required(" ", t.t_stop_time).end_line();
  for (const std::string& repeat : t.r_repeats) out.line_if_set("r=", repeat);
}

void write(line_writer& out, const sdp_key& k) {
  out.required("k=", k.k_keytype).if_set(":", k.k_keydata).end_line();
}

void write(line_writer& out, const sdp_attribute& a) {
  out.required("a=", a.a_att_field).if_set(":", a.a_att_value).end_line();
}

void write(line_writer& out, const sdp_media& m) {
  out.required("m=", m.m_media).required(" ", m.m_port).if_set("/", m.m_number_of_port);
  out.required(" ", m.m_proto);
  for (const std::string& payload : m.m_payloads) out.if_set(" ", payload);
  out.end_line();
  out.line_if_set("i=", m.i_info);
  for (const sdp_connection& connection : m.c_connections) write(out, connection);
  for (const sdp_bandwidth& bandwidth : m.b_bandwidths) write(out, bandwidth);
  if (m.k_key) write(out, *m.k_key);
  for (const sdp_attribute& attribute : m.a_attributes) write(out, attribute);
}

}  // namespace

bool sdp_is_value(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(),
                                       [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<std::string> sdp_message_to_str(const sdp_message& sdp) {
  line_writer out;
  out.required("v=", sdp.v_version).end_line();
  out.required("o=", sdp.o_username).required(" ", sdp.o_sess_id).required(" ", sdp.o_sess_version);
  out.required(" ", sdp.o_nettype).required(" ", sdp.o_addrtype).required(" ", sdp.o_addr);
  out.end_line();
  out.line_if_set("s=", sdp.s_name);
  out.line_if_set("i=", sdp.i_info);
  out.line_if_set("u=", sdp.u_uri);
  for (const std::string& email : sdp.e_emails) out.line_if_set("e=", email);
  for (const std::string& phone : sdp.p_phones) out.line_if_set("p=", phone);
  if (sdp.c_connection) write(out, *sdp.c_connection);
  for (const sdp_bandwidth& bandwidth : sdp.b_bandwidths) write(out, bandwidth);
  for (const sdp_time_descr& time : sdp.t_descrs) write(out, time);
  out.line_if_set("z=", sdp.z_adjustments);
  if (sdp.k_key) write(out, *sdp.k_key);
  for (const sdp_attribute& attribute : sdp.a_attributes) write(out, attribute);
  for (const sdp_media& media : sdp.m_medias) write(out, media);
  return out.finish();
}

}  // namespace fxsipd
