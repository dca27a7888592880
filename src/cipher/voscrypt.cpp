// On the wire: protocol id, reserve, algorithm and the length of all that follows, two bytes each;
// the identifier's type and length, one byte each; the identifier; the enciphered datagram.
#include "cipher/voscrypt.h"

#include "cipher/header_field.h"
#include "cipher/rc4.h"
#include "core/log.h"

namespace fxsipd {
namespace {

using namespace header_field;

constexpr unsigned protocol_id = 0x4B53;
constexpr unsigned algorithm_rc4 = 1;
constexpr size_t header_size = 8;
constexpr size_t id_prefix_size = 2;
constexpr size_t max_sent_id_size = 127;

// The account that one datagram belongs to.
struct voscrypt {
  std::string_view identifier;
  std::string password;
};

std::optional<voscrypt> create_voscrypt(std::string_view id, const vos_password_lookup& lookup) {
  if (id.empty()) return std::nullopt;
  std::optional<std::string> password = lookup(id);
  if (!password) return std::nullopt;
  return voscrypt{id, std::move(*password)};
}

void vos_crypt_set_header(std::string& packet, size_t length) {
  append16(packet, protocol_id);
  append16(packet, 0);
  append16(packet, algorithm_rc4);
  append16(packet, length);
}

std::optional<std::string> vos_crypt_encrypt(const voscrypt& account, std::string_view datagram) {
  const size_t length = id_prefix_size + account.identifier.size() + datagram.size();
  if (length > MAX_LENGTH) return std::nullopt;
  std::string packet;
  packet.reserve(header_size + length);
  vos_crypt_set_header(packet, length);
  append8(packet, 0);
  append8(packet, account.identifier.size());
  packet.append(account.identifier).append(datagram);
  rc4_state state = rc4_setup(account.password);
  rc4_crypt(state, std::span(packet).last(datagram.size()));
  return packet;
}

std::optional<std::string> vos_crypt_decrypt(std::string_view packet,
                                             const vos_password_lookup& lookup) {
  if (packet.size() < header_size) return std::nullopt;
  const unsigned protocol = read16(packet, 0);
  const unsigned length = read16(packet, 6);
  LOG_FMT("protocol id = %x", protocol);
  LOG_FMT("reserve = %x", read16(packet, 2));
  LOG_FMT("algorithm = %x", read16(packet, 4));
  LOG_FMT("length = %x", length);
  packet.remove_prefix(header_size);
  if (protocol != protocol_id || length != packet.size() || length < id_prefix_size) {
    return std::nullopt;
  }

  const unsigned id_size = read8(packet, 1);
  LOG_FMT("identifier type = %x", read8(packet, 0));
  LOG_FMT("identifier length = %x", id_size);
  packet.remove_prefix(id_prefix_size);
  if (id_size > packet.size()) return std::nullopt;
  const std::string_view id = packet.substr(0, id_size);
  LOG_FMT("identifier = %.*s", LOG_VIEW(id.empty() ? "NULL" : id));

  const std::optional<voscrypt> account = create_voscrypt(id, lookup);
  if (!account) {
    LOG_MSG("can not get password!");
    return std::nullopt;
  }
  return rc4_crypt_datagram(packet.substr(id_size), account->password);
}

}  // namespace

std::optional<std::string> vos_encrypt(std::string_view datagram, std::string_view id,
                                       const vos_password_lookup& get_vos_passwd_by_id) {
  const auto account = create_voscrypt(id.substr(0, max_sent_id_size), get_vos_passwd_by_id);
  if (!account) return std::nullopt;
  std::optional<std::string> packet = vos_crypt_encrypt(*account, datagram);
  if (!packet) LOG_MSG("FUNCTION FAILED");
  return packet;
}

std::optional<std::string> vos_decrypt(std::string_view datagram,
                                       const vos_password_lookup& get_vos_passwd_by_id) {
  std::optional<std::string> text = vos_crypt_decrypt(datagram, get_vos_passwd_by_id);
  if (!text) LOG_MSG("FUNCTION FAILED");
  return text;
}

}  // namespace fxsipd
