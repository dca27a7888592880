// The requests that a number sends outside any dialog. They share its Call-ID and one CSeq counter.
// A builder fails when no server is known.
#pragma once

#include <optional>

#include "ua/alias.h"

namespace fxsipd {

// `redirect` is a Contact text whose host replaces the registrar and the domain.
std::optional<sip_message> build_register_msg(contact& number, std::string_view redirect = {});
std::optional<sip_message> build_subscribe_msg(alias& account, std::string_view event);
std::optional<sip_message> build_options_msg(contact& number);
std::optional<sip_message> build_message_msg(contact& number, std::string_view destination,
                                             std::string_view text);
std::optional<sip_message> build_notify_msg2(contact& number, std::string_view destination,
                                             std::string_view event, std::string_view content_type,
                                             std::string_view body);

}  // namespace fxsipd
