// The SIP socket. Outgoing messages are written, queued, and enciphered or handed to the relay;
// incoming datagrams are deciphered, filtered, parsed and given to their transactions.
#pragma once

#include <memory>
#include <optional>

#include "ua/phone.h"

namespace fxsipd {

// The socket's operations.
void transport_send(phone& p, ksock& sock);
void transport_recv(phone& p);

// The transaction layer's send callback: 0, or -1 when the message cannot be routed or written.
int send_msg(phone& p, const sip_transaction& transaction, const sip_message& message,
             std::string_view host, uint16_t port);

// The text of the message and its next hop. `host` and `port` serve a response without a Route.
std::optional<sip_datagram> make_datagram(const sip_message& message, std::string_view host = {},
                                          uint16_t port = SIP_DEFAULT_PORT);

// Queues a datagram, behind a name lookup if the host is not dotted.
int msg_send(phone& p, std::string_view data, std::string_view host, uint16_t port);
void transport_send_datagram(phone& p, const sip_datagram& datagram);

// Sends a request in a new client transaction, which reports its responses and its end to
// `purpose`. It goes out when the execute loop of its kind comes to it (sip_transaction.h). Absent
// when that failed.
sip_transaction_ref phone_send_request(phone& p, sip_message request,
                                       std::unique_ptr<sip_purpose> purpose = nullptr);
void phone_send_response(sip_transaction& transaction, sip_message response);

// Writes a message to the log behind `heading`.
void log_sip_message(const char* heading, const sip_message& message);

}  // namespace fxsipd
