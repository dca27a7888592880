// The VOS2000 cipher: a header that names an account, then the datagram under RC4 with that
// account's SIP password. It knows neither SIP nor accounts, so the caller says whose datagram it
// is and supplies the passwords.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fxsipd {

// The password of the local number `id`, or nothing when there is no such number.
using vos_password_lookup = std::function<std::optional<std::string>(std::string_view id)>;

// `id` is the user part of From in a request and of To in a response. Nothing when it is empty or
// has no password, or when the datagram is too long for the header: it then goes out plain.
std::optional<std::string> vos_encrypt(std::string_view datagram, std::string_view id,
                                       const vos_password_lookup& get_vos_passwd_by_id);

// Nothing when the header is not valid or names no local number: the datagram goes on as received.
std::optional<std::string> vos_decrypt(std::string_view datagram,
                                       const vos_password_lookup& get_vos_passwd_by_id);

}  // namespace fxsipd
