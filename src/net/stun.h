// Classic STUN messages (RFC 3489: no magic cookie, no XOR-MAPPED-ADDRESS), with which the daemon
// learns the public address of its SIP socket. Sending and receiving are the caller's. The only
// state is the id of the last request. Traces go to standard output: the refusals always, the rest
// when `verbose` is set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fxsipd {

inline constexpr uint16_t STUN_DEFAULT_PORT = 3478;
inline constexpr uint16_t STUN_BINDING_REQUEST = 0x0001;
inline constexpr uint16_t STUN_BINDING_RESPONSE = 0x0101;
inline constexpr uint32_t STUN_CHANGE_PORT = 0x02;
inline constexpr uint32_t STUN_CHANGE_IP = 0x04;
inline constexpr size_t STUN_MAX_STRING = 256;  // Every text is shorter than this.
inline constexpr size_t STUN_MAX_UNKNOWN_TYPES = 8;

using stun_id = std::array<uint8_t, 16>;
using stun_integrity = std::array<uint8_t, 20>;

struct StunMsgHdr {
  uint16_t type = 0;
  uint16_t length = 0;  // Of the attributes, as received; the encoder works out its own.
  stun_id id{};

  bool operator==(const StunMsgHdr&) const = default;
};

// An IPv4 address and a port, both in host order.
struct stun_address {
  uint16_t port = 0;
  uint32_t address = 0;

  bool operator==(const stun_address&) const = default;
};

struct stun_error {
  uint8_t error_class = 0;  // The hundreds of the code.
  uint8_t number = 0;
  std::string reason;

  bool operator==(const stun_error&) const = default;
};

struct stun_msg {
  StunMsgHdr header;
  std::optional<stun_address> mappedAddress;
  std::optional<stun_address> responseAddress;
  std::optional<uint32_t> changeRequest;
  std::optional<stun_address> sourceAddress;
  std::optional<stun_address> changedAddress;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<stun_integrity> messageIntegrity;
  std::optional<stun_error> errorCode;
  std::optional<std::vector<uint16_t>> unknownAttributes;
  std::optional<stun_address> reflectedFrom;

  bool operator==(const stun_msg&) const = default;
};

// A Binding Request with a new random id, which becomes the last request's. An `id_byte` other than
// 0 replaces the first byte of the id.
stun_msg stunBuildReqSimple(std::string_view username = {}, bool change_port = false,
                            bool change_ip = false, uint8_t id_byte = 0);

// Whether this is a Binding Response to the last request built; never before there was one.
bool stunAnswersLastRequest(const stun_msg& msg);

// The datagram. A password adds MESSAGE-INTEGRITY. A value that is too long for its attribute is
// cut, and a user name or password is filled up with NULs to a multiple of four bytes.
std::string stunEncodeMessage(const stun_msg& msg, std::string_view password = {},
                              bool verbose = false);

// Whether the whole datagram parsed. After a failure `msg` still holds the header, if there was
// room for one, and the attributes before the bad one.
bool stunParseMessage(std::string_view datagram, stun_msg& msg, bool verbose = false);

// What MESSAGE-INTEGRITY carries. It is a fixed text and not a keyed hash, so it proves nothing.
stun_integrity stunComputeHmac();

void printStunAddress4(const stun_address& address);

}  // namespace fxsipd
