// Finds the servers of a domain by its SRV records (RFC 2782), with the addresses that the same
// answer carries. A lookup has a c-ares channel of its own and blocks until that has finished, so
// it is not for the main loop. The table belongs to the caller.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fxsipd {

inline constexpr size_t SRV_MAX_RECORDS = 16;
inline constexpr int SRV_TRANSPORT_UDP = 3;

struct srv_row {
  std::string target;
  in_addr address{};  // 255.255.255.255 while the answer has given none.
  uint16_t port = 0;
  uint16_t priority = 0;
};

using SRV_RECORD = std::vector<srv_row>;

// Fills the table from the records of "`service`.`domain`", best first, and returns the best. With
// no record, a malformed answer or any other failure there is no result and the table is empty.
std::optional<sockaddr_in> srv_ares(SRV_RECORD& table, std::string_view domain,
                                    std::string_view service);
inline constexpr auto& getsrvaddress = srv_ares;

// The same for SIP over UDP. Success sets `transport` to SRV_TRANSPORT_UDP.
std::optional<sockaddr_in> getsrvadr(SRV_RECORD& table, std::string_view domain, int& transport);

std::optional<sockaddr_in> get_primary_server(const SRV_RECORD& table);
std::optional<sockaddr_in> get_secondary_server(const SRV_RECORD& table);

// Adds the targets of a DNS answer to the table, unsorted. False when the answer is malformed.
bool srv_read_answer(SRV_RECORD& table, std::string_view answer);

// Updates the target's row, or adds one while there is room. A value of 0 changes nothing.
void add_srv_record(SRV_RECORD& table, std::string_view target, uint16_t port, in_addr address,
                    uint16_t priority);

// Lowest priority value first; equal ones keep their order, and weights play no part.
void reorder_record(SRV_RECORD& table);

// Whether the text begins like a dotted address.
bool is_ip(std::string_view text);

// The address of a dotted text, or of a name by a blocking lookup.
std::optional<in_addr> getaddress(std::string_view host);

}  // namespace fxsipd
