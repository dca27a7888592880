// Any datagram through all six decipherers, and through each cipher there and back.
#include <cstdlib>

#include "cipher/avscrypt.h"
#include "cipher/et263_encrypt.h"
#include "cipher/fast_crypt.h"
#include "cipher/n2c_crypt.h"
#include "cipher/rc4.h"
#include "cipher/voscrypt.h"
#include "core/text.h"

namespace fxsipd {
namespace {

// `recoverable` is false for a datagram that the format cannot carry exactly.
void check(std::string_view datagram, auto encrypt, auto decrypt, bool recoverable = true) {
  const auto text = decrypt(datagram);
  if (text && text->size() > datagram.size()) std::abort();
  const auto packet = encrypt(datagram);
  if (packet && recoverable && decrypt(*packet) != datagram) std::abort();
}

void check_all(std::string_view datagram) {
  static const fast_crypt_key key = parse_fast_crypt_key(FAST_CRYPT_DEFAULT_KEY).value();
  check(
      datagram, [](auto d) { return fast_encrypt_datagram(d, key); },
      [](auto d) { return fast_decrypt_datagram(d, key); }, !datagram.starts_with(' '));

  const auto rc4 = [&](auto d) { return rc4_crypt_datagram(d, datagram.substr(0, 300)); };
  check(datagram, rc4, rc4);

  const int depth = datagram.empty() ? 40 : static_cast<signed char>(datagram.back());
  for (int kind = 1; kind <= 4; ++kind) {
    const auto et263 = [&](auto d) { return et263_crypt(d, kind, depth); };
    check(datagram, et263, et263);
  }

  const vos_password_lookup lookup = [](std::string_view id) -> std::optional<std::string> {
    if (id.starts_with('1')) return std::string(id.substr(1));
    return std::nullopt;
  };
  check(
      datagram, [&](auto d) { return vos_encrypt(d, "1001", lookup); },
      [&](auto d) { return vos_decrypt(d, lookup); });

  check(datagram, avs_encrypt, avs_decrypt);
  check(datagram, n2c_encrypt, n2c_decrypt, datagram.size() > 4);
}

}  // namespace
}  // namespace fxsipd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fxsipd::check_all(fxsipd::text_of({data, size}));
  return 0;
}
