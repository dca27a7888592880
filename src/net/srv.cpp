#include "net/srv.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>

#include "core/address.h"
#include "core/log.h"
#include "core/text.h"
#include "net/host.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr std::string_view SIP_UDP_SERVICE = "_sip._udp";
constexpr size_t SRV_TARGET_OFFSET = 6;  // Behind priority, weight and port.

// The walk through an answer. `at` is an offset into it, which each step moves on.

std::optional<std::string> take_name(std::string_view answer, size_t& at) {
  if (at >= answer.size()) return std::nullopt;
  const uint8_t* start = bytes_of(answer).data();
  char* expanded = nullptr;
  long taken = 0;
  if (ares_expand_name(start + at, start, static_cast<int>(answer.size()), &expanded, &taken) !=
      ARES_SUCCESS) {
    return std::nullopt;
  }
  std::string name(expanded);
  ares_free_string(expanded);
  at += static_cast<size_t>(taken);
  return name;
}

// RFC 1035 section 4.1.3.
struct resource_record {
  std::string owner;
  uint16_t type = 0;
  uint16_t dns_class = 0;
  size_t data_at = 0;
  std::string_view data;
};

std::optional<resource_record> take_record(std::string_view answer, size_t& at) {
  auto owner = take_name(answer, at);
  if (!owner) {
    LOG_MSG("error: failed to expand query name");
    return std::nullopt;
  }
  const size_t data_at = at + NS_RRFIXEDSZ;
  if (data_at > answer.size()) {
    LOG_MSG("error: not enough data in DNS answer 1");
    return std::nullopt;
  }
  const size_t data_size = wire::get16(answer, at + 8);
  if (data_size > answer.size() - data_at) {
    LOG_MSG("error: not enough data in DNS answer 2");
    return std::nullopt;
  }
  resource_record record{.owner = std::move(*owner),
                         .type = wire::get16(answer, at),
                         .dns_class = wire::get16(answer, at + 2),
                         .data_at = data_at,
                         .data = answer.substr(data_at, data_size)};
  at = data_at + data_size;
  return record;
}

// False when the record is malformed.
bool parse_rr(SRV_RECORD& table, const resource_record& record, std::string_view answer) {
  if (record.type == ns_t_srv) {
    size_t at = record.data_at + SRV_TARGET_OFFSET;
    const auto target = take_name(answer, at);
    if (!target || at > record.data_at + record.data.size()) {
      LOG_MSG("error: failed to expand SRV name");
      return false;
    }
    if (target->empty()) return true;  // The root: "no such service here" (RFC 2782).
    add_srv_record(table, *target, wire::get16(record.data, 4), {INADDR_NONE},
                   wire::get16(record.data, 0));
  } else if (record.type == ns_t_a && record.data.size() == sizeof(in_addr)) {
    for (srv_row& row : table) {
      if (iequals(row.target, record.owner)) row.address = {htonl(wire::get32(record.data, 0))};
    }
  }
  return true;
}

// The lookup.

// c-ares hands the table back as `context`.
void cares_callback(void* context, int status, int /*timeouts*/, unsigned char* answer, int size) {
  if (status != ARES_SUCCESS) {
    LOG_FMT("ares failed: %s", ares_strerror(status));
    return;
  }
  auto& table = *static_cast<SRV_RECORD*>(context);
  if (!srv_read_answer(table, text_of({answer, static_cast<size_t>(size)}))) table.clear();
}

void run_until_done(ares_channel channel) {
  for (;;) {
    fd_set readers{};
    fd_set writers{};
    const int count = ares_fds(channel, &readers, &writers);
    if (count == 0) return;
    // A fixed tick on which c-ares checks its own deadlines. ares_timeout would fill a timeval of
    // the library's time_t, which on a 32-bit board may be narrower than ours.
    timeval tick{.tv_usec = 100'000};
    if (select(count, &readers, &writers, nullptr, &tick) >= 0) {
      ares_process(channel, &readers, &writers);
    } else if (errno != EINTR) {
      LOG_ERR("ares select: %m");
      return;
    }
  }
}

std::optional<sockaddr_in> server_in_row(const SRV_RECORD& table, size_t index) {
  if (index >= table.size()) return std::nullopt;
  return make_sockaddr_in(table[index].address, table[index].port);
}

}  // namespace

bool srv_read_answer(SRV_RECORD& table, std::string_view answer) {
  if (answer.size() < NS_HFIXEDSZ) return false;
  const int answers = wire::get16(answer, 6);
  const int authorities = wire::get16(answer, 8);
  const int additionals = wire::get16(answer, 10);
  LOG_FMT("ancount: %i, nscount: %i, arcount: %i", answers, authorities, additionals);

  size_t at = NS_HFIXEDSZ;
  if (!take_name(answer, at) || at + NS_QFIXEDSZ > answer.size()) return false;
  at += NS_QFIXEDSZ;

  for (int index = 0; index < answers + authorities + additionals; ++index) {
    const auto record = take_record(answer, at);
    if (!record) return false;
    if (index >= answers && index < answers + authorities) continue;
    if (record->dns_class != ns_c_in) {
      LOG_FMT("error: unsupported dnsclass (%i) in DNS answer", record->dns_class);
      break;  // Well formed, so what came before it stands.
    }
    if (!parse_rr(table, *record, answer)) return false;
  }
  return true;
}

std::optional<sockaddr_in> srv_ares(SRV_RECORD& table, std::string_view domain,
                                    std::string_view service) {
  table.clear();
  ares_channel channel = nullptr;
  ares_options options{.flags = ARES_FLAG_NOCHECKRESP};
  if (ares_init_options(&channel, &options, ARES_OPT_FLAGS) != ARES_SUCCESS) {
    LOG_MSG("error: failed to initialize ares");
    return std::nullopt;
  }
  ares_query(channel, concat({service, ".", domain}).c_str(), ns_c_in, ns_t_srv, cares_callback,
             &table);
  run_until_done(channel);
  ares_destroy(channel);

  reorder_record(table);
  for (const srv_row& row : table) {
    LOG_FMT("%s %s:%d priority=%d", row.target.c_str(), in_addr_to_str(row.address).c_str(),
            row.port, row.priority);
  }
  return get_primary_server(table);
}

std::optional<sockaddr_in> getsrvadr(SRV_RECORD& table, std::string_view domain, int& transport) {
  const auto server = srv_ares(table, domain, SIP_UDP_SERVICE);
  if (server) {
    transport = SRV_TRANSPORT_UDP;
    LOG_FMT("using SRV record: %.*s.%.*s:%i", LOG_VIEW(SIP_UDP_SERVICE), LOG_VIEW(domain),
            ntohs(server->sin_port));
  }
  return server;
}

std::optional<sockaddr_in> get_primary_server(const SRV_RECORD& table) {
  return server_in_row(table, 0);
}

std::optional<sockaddr_in> get_secondary_server(const SRV_RECORD& table) {
  return server_in_row(table, 1);
}

void add_srv_record(SRV_RECORD& table, std::string_view target, uint16_t port, in_addr address,
                    uint16_t priority) {
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const srv_row& known) { return iequals(known.target, target); });
  if (row == table.end()) {
    if (table.size() >= SRV_MAX_RECORDS) return;
    row = table.insert(row, {.target = std::string(target)});
  }
  if (port != 0) row->port = port;
  if (address.s_addr != INADDR_ANY) row->address = address;
  if (priority != 0) row->priority = priority;
}

void reorder_record(SRV_RECORD& table) {
  std::stable_sort(table.begin(), table.end(),
                   [](const srv_row& a, const srv_row& b) { return a.priority < b.priority; });
}

bool is_ip(std::string_view text) {
  const auto leading_digits = [&] {
    return static_cast<size_t>(std::find_if_not(text.begin(), text.end(), is_digit) - text.begin());
  };
  for (int group = 0; group < 3; ++group) {
    const size_t digits = leading_digits();
    if (digits > 3 || !text.substr(digits).starts_with('.')) return false;
    text.remove_prefix(digits + 1);
  }
  return leading_digits() >= 1 && leading_digits() <= 3;
}

std::optional<in_addr> getaddress(std::string_view host) {
  // A name may begin like an address.
  auto address = is_ip(host) ? parse_in_addr(host) : std::nullopt;
  if (!address) address = host_address(host);
  if (!address) LOG_FMT("'%.*s' is unresolveable", LOG_VIEW(host));
  return address;
}

}  // namespace fxsipd
