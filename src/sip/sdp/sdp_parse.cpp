// The SDP parser: one walk over the line kinds in the order of RFC 4566 section 5.
#include <utility>

#include "core/text.h"
#include "sip/sdp/sdp_message.h"

namespace fxsipd {
namespace {

constexpr size_t npos = std::string_view::npos;

constexpr bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// Moves the text before `separator` into `token`. Both must be there.
bool cut(std::string_view& rest, char separator, std::string& token) {
  const size_t length = rest.find(separator);
  if (length == npos || length == 0) return false;
  token = rest.substr(0, length);
  rest.remove_prefix(length + 1);
  return true;
}

bool last_token(std::string_view rest, std::string& token) {
  token = rest;
  return !rest.empty();
}

// "first", or "first<separator>second".
bool one_or_two(std::string_view text, char separator, std::string& first, std::string& second) {
  if (text.find(separator) == npos) return last_token(text, first);
  return cut(text, separator, first) && last_token(text, second);
}

bool split(std::string_view value, sdp_connection& c) {
  if (!cut(value, ' ', c.c_nettype) || !cut(value, ' ', c.c_addrtype)) return false;
  if (!contains(value, "/")) return last_token(value, c.c_addr);
  return cut(value, '/', c.c_addr) &&
         one_or_two(value, '/', c.c_addr_multicast_ttl, c.c_addr_multicast_int);
}

bool split(std::string_view value, sdp_bandwidth& b) {
  return cut(value, ':', b.b_bwtype) && last_token(value, b.b_bandwidth);
}

bool split(std::string_view value, sdp_time_descr& t) {
  return cut(value, ' ', t.t_start_time) && last_token(value, t.t_stop_time);
}

bool split(std::string_view value, sdp_key& k) {
  return one_or_two(value, ':', k.k_keytype, k.k_keydata);
}

bool split(std::string_view value, sdp_attribute& a) {
  return one_or_two(value, ':', a.a_att_field, a.a_att_value);
}

// A blank before the line end is tolerated, even straight after the protocol: that is how the
// skeleton of an answer writes an m= line that has no formats yet.
bool split(std::string_view value, sdp_media& m) {
  std::string ports;
  if (!cut(value, ' ', m.m_media) || !cut(value, ' ', ports) ||
      !one_or_two(ports, '/', m.m_port, m.m_number_of_port) || !cut(value, ' ', m.m_proto)) {
    return false;
  }
  while (!value.empty()) {
    if (!last_token(take_until(value, ' '), m.m_payloads.emplace_back())) return false;
  }
  return true;
}

bool store_origin(std::string_view value, sdp_message& sdp) {
  return cut(value, ' ', sdp.o_username) && cut(value, ' ', sdp.o_sess_id) &&
         cut(value, ' ', sdp.o_sess_version) && cut(value, ' ', sdp.o_nettype) &&
         cut(value, ' ', sdp.o_addrtype) && last_token(value, sdp.o_addr);
}

// For the lines that belong to the latest m= section, or to the session before there is one.
template <typename Record>
bool store_at(int position, std::string_view value, sdp_message& sdp,
              bool (*add)(sdp_message&, int, Record)) {
  Record record;
  return split(value, record) && add(sdp, position, std::move(record));
}

bool store_line(char letter, std::string_view value, sdp_message& sdp) {
  static_assert(SDP_SESSION == -1);
  const int position = static_cast<int>(sdp.m_medias.size()) - 1;
  const int time_index = static_cast<int>(sdp.t_descrs.size()) - 1;
  // clang-format off
  switch (letter) {
    case 'v': return last_token(value, sdp.v_version);
    case 'o': return store_origin(value, sdp);
    case 's': return last_token(value, sdp.s_name);
    case 'i': return sdp_message_i_info_set(sdp, position, std::string(value));
    case 'u': return last_token(value, sdp.u_uri);
    case 'e': return last_token(value, sdp.e_emails.emplace_back());
    case 'p': return last_token(value, sdp.p_phones.emplace_back());
    case 'c': return store_at(position, value, sdp, sdp_message_c_connection_add);
    case 'b': return store_at(position, value, sdp, sdp_message_b_bandwidth_add);
    case 't': return split(value, sdp.t_descrs.emplace_back());
    case 'r': return sdp_message_r_repeat_add(sdp, time_index, std::string(value));
    case 'z': return last_token(value, sdp.z_adjustments);
    case 'k': return store_at(position, value, sdp, sdp_message_k_key_set);
    case 'a': return store_at(position, value, sdp, sdp_message_a_attribute_add);
    case 'm': return split(value, sdp.m_medias.emplace_back());
    default: return false;
  }
  // clang-format on
}

// Takes lines as the walk asks for them. Once it has failed or the description has ended, no
// further step applies, so the walk needs no checks between its steps.
class line_reader {
 public:
  line_reader(std::string_view text, sdp_message& sdp) : rest_(text), sdp_(sdp) { find_line(); }

  bool failed() const { return failed_; }

  // True when the next line is of this kind and has been stored.
  bool once(char letter) {
    if (failed_ || letter_ != letter) return false;
    size_t length = 0;
    while (length < rest_.size() && !is_line_end(rest_[length])) ++length;
    failed_ =
        length == 0 || length == rest_.size() || !store_line(letter, rest_.substr(0, length), sdp_);
    if (failed_) return false;

    rest_.remove_prefix(length + 1);
    if (rest_.starts_with('\n')) rest_.remove_prefix(1);
    if (!sdp_.t_descrs.empty() && (rest_.empty() || is_line_end(rest_.front()))) {
      letter_ = no_line;
    } else {
      find_line();
    }
    return true;
  }

  void required(char letter) {
    if (!once(letter)) failed_ = true;
  }

  void repeated(char letter) {
    while (once(letter)) continue;
  }

 private:
  static constexpr char no_line = '\0';

  // A line is known by the character before the next '='; whatever precedes that is passed over.
  void find_line() {
    const size_t equals = rest_.find('=');
    if (equals == npos) {
      failed_ = true;
      return;
    }
    letter_ = equals == 0 ? no_line : rest_[equals - 1];
    rest_.remove_prefix(equals + 1);
  }

  std::string_view rest_;  // Begins with the value of the next line.
  sdp_message& sdp_;
  char letter_ = no_line;
  bool failed_ = false;
};

}  // namespace

std::optional<sdp_message> sdp_message_parse(std::string_view text) {
  sdp_message sdp;
  line_reader lines(take_until(text, '\0'), sdp);

  lines.required('v');
  lines.once('s');  // Some peers put it before the origin, and some leave it out.
  lines.required('o');
  lines.once('s');
  lines.once('i');
  lines.once('u');
  lines.repeated('e');
  lines.repeated('p');
  lines.once('c');
  lines.repeated('b');
  lines.required('t');
  do {
    lines.repeated('r');
  } while (lines.once('t'));
  lines.once('z');
  lines.once('k');
  lines.repeated('a');

  // The last round has no m= line, and picks up stragglers of the section before it.
  for (bool more = true; more;) {
    more = lines.once('m');
    lines.once('i');
    lines.repeated('c');
    lines.repeated('b');
    lines.once('k');
    lines.repeated('a');
  }

  if (lines.failed()) return std::nullopt;
  return sdp;
}

}  // namespace fxsipd
