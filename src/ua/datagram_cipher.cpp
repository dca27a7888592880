#include "ua/datagram_cipher.h"

#include "cipher/avscrypt.h"
#include "cipher/et263_encrypt.h"
#include "cipher/n2c_crypt.h"
#include "cipher/rc4.h"
#include "cipher/voscrypt.h"
#include "core/log.h"
#include "core/options.h"
#include "ua/search.h"

namespace fxsipd {
namespace {

// Whose datagram this is. A keep-alive or a STUN request is nobody's.
std::string get_vos_id_by_msg(std::string_view datagram) {
  const auto message = sip_message_parse(datagram);
  if (!message) return {};
  const auto& own = sip_message_is_request(*message) ? message->from : message->to;
  return own ? own->url.username : std::string();
}

std::optional<std::string> vos_password_of(phone& p, std::string_view id) {
  alias* account = phone_search_alias_by_dial_digits(p, id);
  if (account == nullptr) {
    LOG_MSG("no group matched!");
    return std::nullopt;
  }
  return get_contact_by_dial_digits(*account, id).s_password;
}

vos_password_lookup get_vos_passwd_by_id(phone& p) {
  return [&p](std::string_view id) { return vos_password_of(p, id); };
}

std::optional<std::string> et263(std::string_view datagram) {
  return et263_crypt(datagram, gi_et263_crypt_t, gi_et263_crypt_l);
}

std::optional<std::string> encipher(phone& p, std::string_view datagram) {
  if (gi_fast_crypt != 0) {
    if (auto enciphered = fast_encrypt_datagram(datagram, p.fast_key)) return enciphered;
  }
  if (gi_rc4_crypt != 0) return rc4_crypt_datagram(datagram, gs_rc4_key);
  if (gi_et263_crypt != 0) return et263(datagram);
  if (gi_vos_crypt != 0) {
    return vos_encrypt(datagram, get_vos_id_by_msg(datagram), get_vos_passwd_by_id(p));
  }
  if (gi_avs_crypt != 0) return avs_encrypt(datagram);
  if (gi_n2c_crypt != 0) return n2c_encrypt(datagram);
  return std::nullopt;
}

}  // namespace

std::string transport_encipher(phone& p, std::string datagram) {
  auto enciphered = encipher(p, datagram);
  return enciphered ? std::move(*enciphered) : std::move(datagram);
}

std::optional<std::string> transport_decipher(phone& p, std::string_view datagram) {
  std::optional<std::string> plain;
  if (gi_et263_crypt != 0) {
    plain = et263(datagram);
  } else if (gi_vos_crypt != 0) {
    plain = vos_decrypt(datagram, get_vos_passwd_by_id(p));
  } else if (gi_avs_crypt != 0) {
    plain = avs_decrypt(datagram);
  } else if (gi_n2c_crypt != 0) {
    plain = n2c_decrypt(datagram);
  } else if (gi_rc4_crypt != 0) {
    plain = rc4_crypt_datagram(datagram, gs_rc4_key);
  } else if (gi_fast_crypt != 0) {
    plain = fast_decrypt_datagram(datagram, p.fast_key);
    if (!plain) LOG_FMT("fast_decrypt() error: len=%zu", datagram.size());
    return plain;
  }
  if (!plain) plain = datagram;
  return plain;
}

}  // namespace fxsipd
