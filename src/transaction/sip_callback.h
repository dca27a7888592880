// How the transaction layer reports to the application and sends through it.
//
// Callbacks run inside the execute loops. They may create transactions, queue events on any of
// them and remove any of them, their own included; they do not call the execute loops. The
// transaction and the message stay valid until the callback returns, and the transaction's
// `orig_request` is always there. During a message callback it still shows its old state.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace fxsipd {

struct sip_message;
struct sip_transaction;

// INVITE or non-INVITE, client or server.
enum sip_kind { ICT, IST, NICT, NIST };
inline constexpr int SIP_KIND_COUNT = 4;

// Methods are told by their first letters, and "6XX" also stands for a status of no known class.
enum sip_cb_kind {
  CBK_ICT_INVITE_SENT,
  CBK_ICT_INVITE_SENT_AGAIN,
  CBK_ICT_ACK_SENT,
  CBK_ICT_ACK_SENT_AGAIN,
  CBK_ICT_1XX_RECEIVED,
  CBK_ICT_2XX_RECEIVED,
  CBK_ICT_2XX_RECEIVED_AGAIN,  // Never raised: the first 2xx ends the transaction.
  CBK_ICT_3XX_RECEIVED,
  CBK_ICT_4XX_RECEIVED,
  CBK_ICT_5XX_RECEIVED,
  CBK_ICT_6XX_RECEIVED,
  CBK_ICT_3456XX_RECEIVED_AGAIN,

  CBK_IST_INVITE_RECEIVED,
  CBK_IST_INVITE_RECEIVED_AGAIN,
  CBK_IST_ACK_RECEIVED,
  CBK_IST_ACK_RECEIVED_AGAIN,
  CBK_IST_1XX_SENT,
  CBK_IST_2XX_SENT,
  CBK_IST_2XX_SENT_AGAIN,  // Never raised, for the same reason.
  CBK_IST_3XX_SENT,
  CBK_IST_4XX_SENT,
  CBK_IST_5XX_SENT,
  CBK_IST_6XX_SENT,
  CBK_IST_3456XX_SENT_AGAIN,

  CBK_NICT_REGISTER_SENT,
  CBK_NICT_BYE_SENT,
  CBK_NICT_OPTIONS_SENT,
  CBK_NICT_INFO_SENT,
  CBK_NICT_CANCEL_SENT,
  CBK_NICT_NOTIFY_SENT,
  CBK_NICT_SUBSCRIBE_SENT,
  CBK_NICT_UNKNOWN_REQUEST_SENT,
  CBK_NICT_REQUEST_SENT_AGAIN,
  CBK_NICT_1XX_RECEIVED,
  CBK_NICT_2XX_RECEIVED,
  CBK_NICT_2XX_RECEIVED_AGAIN,  // Never raised: a repeated final response is absorbed.
  CBK_NICT_3XX_RECEIVED,
  CBK_NICT_4XX_RECEIVED,
  CBK_NICT_5XX_RECEIVED,
  CBK_NICT_6XX_RECEIVED,
  CBK_NICT_3456XX_RECEIVED_AGAIN,  // Likewise.

  CBK_NIST_REGISTER_RECEIVED,
  CBK_NIST_BYE_RECEIVED,
  CBK_NIST_OPTIONS_RECEIVED,
  CBK_NIST_INFO_RECEIVED,
  CBK_NIST_CANCEL_RECEIVED,
  CBK_NIST_NOTIFY_RECEIVED,
  CBK_NIST_SUBSCRIBE_RECEIVED,
  CBK_NIST_UNKNOWN_REQUEST_RECEIVED,
  CBK_NIST_REQUEST_RECEIVED_AGAIN,
  CBK_NIST_1XX_SENT,
  CBK_NIST_2XX_SENT,
  CBK_NIST_2XX_SENT_AGAIN,
  CBK_NIST_3XX_SENT,
  CBK_NIST_4XX_SENT,
  CBK_NIST_5XX_SENT,
  CBK_NIST_6XX_SENT,
  CBK_NIST_3456XX_SENT_AGAIN,
};
inline constexpr int SIP_CB_KIND_COUNT = CBK_NIST_3456XX_SENT_AGAIN + 1;

// A repeated request is reported with the one that the transaction kept.
using sip_message_cb = std::function<void(sip_cb_kind, sip_transaction&, const sip_message&)>;

// The transaction has terminated, for whatever reason; raised once. A time-out shows only here.
using sip_kill_transaction_cb = std::function<void(sip_kind, sip_transaction&)>;

// Sending failed with `error`. The kill callback follows.
using sip_transport_error_cb = std::function<void(sip_kind, sip_transaction&, int error)>;

// Gives 0 when the message went out; anything else ends the transaction. `host` is empty for a
// request without a Route, and the application then chooses. `port` is never 0.
using sip_send_message_cb =
    std::function<int(sip_transaction&, const sip_message&, std::string_view host, uint16_t port)>;

}  // namespace fxsipd
