#include "net/stun.h"

#include <algorithm>

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "net/wire.h"

namespace fxsipd {
namespace {

constexpr size_t HEADER_SIZE = 20;
constexpr size_t ATTRIBUTE_HEADER_SIZE = 4;
constexpr uint8_t FAMILY_IPV4 = 1;
constexpr uint8_t FAMILY_IPV6 = 2;

// RFC 3489 section 11.2.
enum attribute_type : uint16_t {
  MAPPED_ADDRESS = 1,
  RESPONSE_ADDRESS = 2,
  CHANGE_REQUEST = 3,
  SOURCE_ADDRESS = 4,
  CHANGED_ADDRESS = 5,
  USERNAME = 6,
  PASSWORD = 7,
  MESSAGE_INTEGRITY = 8,
  ERROR_CODE = 9,
  UNKNOWN_ATTRIBUTES = 10,
  REFLECTED_FROM = 11,
  FIRST_OPTIONAL = 0x8000,
};

std::optional<stun_id> last_request_id;

// Traces.

void trace_value(const char* name, const char* joint, const stun_address& value) {
  const uint32_t ip = value.address;
  LOG_OUT("%s%s%u.%u.%u.%u:%d", name, joint, ip >> 24, ip >> 16 & 0xFF, ip >> 8 & 0xFF, ip & 0xFF,
          value.port);
}

// The attributes of a message, each as `prefix`, its name, `joint` and its value.
void trace_attributes(const stun_msg& msg, const char* prefix, const char* joint,
                      const char* address_joint) {
  const auto address = [&](const char* name, const std::optional<stun_address>& value) {
    if (value) trace_value(concat({prefix, name}).c_str(), address_joint, *value);
  };
  address("mappedAddress", msg.mappedAddress);
  address("responseAddress", msg.responseAddress);
  if (msg.changeRequest) LOG_OUT("%sChangeRequest%s%x", prefix, joint, *msg.changeRequest);
  address("sourceAddress", msg.sourceAddress);
  address("changedAddress", msg.changedAddress);
  if (msg.username) LOG_OUT("%sUsername%s%s", prefix, joint, msg.username->c_str());
  if (msg.password) LOG_OUT("%sPassword%s(hidden)", prefix, joint);
  if (const auto& error = msg.errorCode) {
    LOG_OUT("%sError%s%d %d %s", prefix, joint, error->error_class, error->number,
            error->reason.c_str());
  }
  if (msg.unknownAttributes) {
    for (const uint16_t type : *msg.unknownAttributes) {
      LOG_OUT("%sUnknown attribute: %x", prefix, type);
    }
  }
  address("reflectedFrom", msg.reflectedFrom);
}

// Encoding. Every length is that of the bytes that follow, because this one function writes it.

void put_attribute(std::string& out, attribute_type type, std::string_view value) {
  wire::put16(out, type);
  wire::put16(out, static_cast<uint16_t>(value.size()));
  out += value;
}

std::string stunEncodeAddressAttribute(const stun_address& address) {
  std::string value;
  wire::put16(value, FAMILY_IPV4);
  wire::put16(value, address.port);
  wire::put32(value, address.address);
  return value;
}

std::string stunEncodeChangeRequestAttribute(uint32_t flags) {
  std::string value;
  wire::put32(value, flags);
  return value;
}

std::string stunEncodeStringAttribute(std::string_view text) {
  std::string value(text.substr(0, STUN_MAX_STRING - 4));
  value.resize((value.size() + 3) / 4 * 4);
  return value;
}

std::string stunEncodeErrorAttribute(const stun_error& error) {
  std::string value;
  wire::put16(value, 0);
  wire::put8(value, error.error_class);
  wire::put8(value, error.number);
  return value.append(error.reason, 0, STUN_MAX_STRING - 1);
}

// An odd count is made even by repeating a type (RFC 3489 section 11.2.10).
std::string stunEncodeUnknownAttributes(const std::vector<uint16_t>& types) {
  const size_t count = std::min(types.size(), STUN_MAX_UNKNOWN_TYPES);
  std::string value;
  for (size_t i = 0; i < count; ++i) wire::put16(value, types[i]);
  if (count % 2 != 0) wire::put16(value, types[count - 1]);
  return value;
}

std::string stunEncodeIntegrityAttribute(const stun_integrity& hash) {
  return std::string(text_of(hash));
}

// Parsing. Each of these gives nothing for a value it refuses.

std::optional<stun_address> stunParseAddressAttribute(std::string_view value) {
  if (value.size() != 8) {
    LOG_OUT("hdrlen wrong for Address");
  } else if (const uint8_t family = wire::get8(value, 1); family == FAMILY_IPV4) {
    return stun_address{.port = wire::get16(value, 2), .address = wire::get32(value, 4)};
  } else if (family == FAMILY_IPV6) {
    LOG_OUT("ipv6 not supported");
  } else {
    LOG_OUT("bad address family: %x", family);
  }
  return std::nullopt;
}

std::optional<uint32_t> stunParseChangeRequestAttribute(std::string_view value) {
  if (value.size() == 4) return wire::get32(value, 0);
  LOG_OUT("hdr length = %zu expecting %d", value.size(), 4);
  LOG_OUT("Incorrect size for ChangRequest");
  return std::nullopt;
}

std::optional<std::string> stunParseStringAttribute(std::string_view value) {
  if (value.size() >= STUN_MAX_STRING) {
    LOG_OUT("String is too large");
  } else if (value.size() % 4 != 0) {
    LOG_OUT("Bad length string %zu", value.size());
  } else {
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<stun_integrity> stunParseIntegrityAttribute(std::string_view value) {
  stun_integrity hash{};
  if (value.size() != hash.size()) {
    LOG_OUT("MessageIntegrity must be 20 bytes");
    return std::nullopt;
  }
  std::copy(value.begin(), value.end(), hash.begin());
  return hash;
}

std::optional<stun_error> stunParseErrorAttribute(std::string_view value) {
  if (value.size() < 4 || value.size() - 4 >= STUN_MAX_STRING) {
    LOG_OUT("head on Error too large");
    return std::nullopt;
  }
  return stun_error{.error_class = wire::get8(value, 2),
                    .number = wire::get8(value, 3),
                    .reason = std::string(value.substr(4))};
}

std::optional<std::vector<uint16_t>> stunParseUnknownAttributes(std::string_view value) {
  if (value.size() > 2 * STUN_MAX_UNKNOWN_TYPES || value.size() % 4 != 0) return std::nullopt;
  std::vector<uint16_t> types;
  for (size_t at = 0; at < value.size(); at += 2) types.push_back(wire::get16(value, at));
  if (!types.empty() && types.back() == types[types.size() - 2]) types.pop_back();  // The filling.
  return types;
}

template <class T>
bool keep(std::optional<T>& field, std::optional<T> parsed, const char* name) {
  if (!parsed) {
    LOG_OUT("problem parsing %s", name);
    return false;
  }
  field = std::move(parsed);
  return true;
}

bool parse_attribute(stun_msg& msg, uint16_t type, std::string_view value, bool verbose) {
  switch (type) {
    case MAPPED_ADDRESS:
      return keep(msg.mappedAddress, stunParseAddressAttribute(value), "MappedAaddress");
    case RESPONSE_ADDRESS:
      return keep(msg.responseAddress, stunParseAddressAttribute(value), "ResponseAddress");
    case CHANGE_REQUEST:
      return keep(msg.changeRequest, stunParseChangeRequestAttribute(value), "ChangeRequest");
    case SOURCE_ADDRESS:
      return keep(msg.sourceAddress, stunParseAddressAttribute(value), "SourceAddress");
    case CHANGED_ADDRESS:
      return keep(msg.changedAddress, stunParseAddressAttribute(value), "ChangeAddress");
    case USERNAME:
      return keep(msg.username, stunParseStringAttribute(value), "Username");
    case PASSWORD:
      return keep(msg.password, stunParseStringAttribute(value), "Password");
    case MESSAGE_INTEGRITY:
      return keep(msg.messageIntegrity, stunParseIntegrityAttribute(value), "MessageIntegrity");
    case ERROR_CODE:
      return keep(msg.errorCode, stunParseErrorAttribute(value), "ErrorCode");
    case UNKNOWN_ATTRIBUTES:
      return keep(msg.unknownAttributes, stunParseUnknownAttributes(value), "UnknownAttribute");
    case REFLECTED_FROM:
      return keep(msg.reflectedFrom, stunParseAddressAttribute(value), "ReflectedFrom");
    default:
      if (verbose || type < FIRST_OPTIONAL) LOG_OUT("Unknown attribute: %x", type);
      return type >= FIRST_OPTIONAL;
  }
}

bool parse_attributes(stun_msg& msg, std::string_view rest, bool verbose) {
  while (!rest.empty()) {
    const uint16_t type = rest.size() >= 2 ? wire::get16(rest, 0) : 0;
    if (rest.size() < ATTRIBUTE_HEADER_SIZE ||
        wire::get16(rest, 2) > rest.size() - ATTRIBUTE_HEADER_SIZE) {
      LOG_OUT("claims attribute is larger than size of message (attribute type=%x)", type);
      return false;
    }
    const std::string_view value = rest.substr(ATTRIBUTE_HEADER_SIZE, wire::get16(rest, 2));
    if (!parse_attribute(msg, type, value, verbose)) return false;
    rest.remove_prefix(ATTRIBUTE_HEADER_SIZE + value.size());
  }
  return true;
}

}  // namespace

stun_msg stunBuildReqSimple(std::string_view username, bool change_port, bool change_ip,
                            uint8_t id_byte) {
  stun_msg msg{.header = {.type = STUN_BINDING_REQUEST}};
  random_bytes(msg.header.id);
  if (id_byte != 0) msg.header.id[0] = id_byte;
  last_request_id = msg.header.id;

  msg.changeRequest = (change_ip ? STUN_CHANGE_IP : 0) | (change_port ? STUN_CHANGE_PORT : 0);
  if (!username.empty()) msg.username = username;
  return msg;
}

bool stunAnswersLastRequest(const stun_msg& msg) {
  return msg.header.type == STUN_BINDING_RESPONSE && last_request_id == msg.header.id;
}

std::string stunEncodeMessage(const stun_msg& msg, std::string_view password, bool verbose) {
  std::string attributes;
  const auto add = [&](attribute_type type, const auto& field, auto encode) {
    if (field) put_attribute(attributes, type, encode(*field));
  };
  add(MAPPED_ADDRESS, msg.mappedAddress, stunEncodeAddressAttribute);
  add(RESPONSE_ADDRESS, msg.responseAddress, stunEncodeAddressAttribute);
  add(CHANGE_REQUEST, msg.changeRequest, stunEncodeChangeRequestAttribute);
  add(SOURCE_ADDRESS, msg.sourceAddress, stunEncodeAddressAttribute);
  add(CHANGED_ADDRESS, msg.changedAddress, stunEncodeAddressAttribute);
  add(USERNAME, msg.username, stunEncodeStringAttribute);
  add(PASSWORD, msg.password, stunEncodeStringAttribute);
  add(ERROR_CODE, msg.errorCode, stunEncodeErrorAttribute);
  add(UNKNOWN_ATTRIBUTES, msg.unknownAttributes, stunEncodeUnknownAttributes);
  add(REFLECTED_FROM, msg.reflectedFrom, stunEncodeAddressAttribute);
  if (!password.empty()) {
    put_attribute(attributes, MESSAGE_INTEGRITY, stunEncodeIntegrityAttribute(stunComputeHmac()));
  }

  if (verbose) {
    LOG_OUT("Encoding stun message: ");
    trace_attributes(msg, "Encoding ", ": ", ": ");
    LOG_OUT("\n");
  }

  std::string out;
  wire::put16(out, msg.header.type);
  wire::put16(out, static_cast<uint16_t>(attributes.size()));
  out += text_of(msg.header.id);
  out += attributes;
  return out;
}

bool stunParseMessage(std::string_view datagram, stun_msg& msg, bool verbose) {
  msg = {};
  if (verbose) LOG_OUT("Received stun message: %zu bytes", datagram.size());
  if (datagram.size() < HEADER_SIZE) {
    LOG_OUT("Bad message");
    return false;
  }

  msg.header.type = wire::get16(datagram, 0);
  msg.header.length = wire::get16(datagram, 2);
  std::copy_n(datagram.begin() + 4, msg.header.id.size(), msg.header.id.begin());
  if (msg.header.length + HEADER_SIZE != datagram.size()) {
    LOG_OUT("Message header length doesn't match message size: %d - %zu", msg.header.length,
            datagram.size());
    return false;
  }

  const bool whole = parse_attributes(msg, datagram.substr(HEADER_SIZE), verbose);
  if (verbose) trace_attributes(msg, "", " = ", " is ");
  return whole;
}

stun_integrity stunComputeHmac() {
  constexpr std::string_view text = "tgna-wil-dguryjycihq";
  stun_integrity hash{};
  static_assert(text.size() == std::tuple_size_v<stun_integrity>);
  std::copy(text.begin(), text.end(), hash.begin());
  return hash;
}

void printStunAddress4(const stun_address& address) {
  trace_value("", "", address);
}

}  // namespace fxsipd
