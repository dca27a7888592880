#include "ua/transport.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/log.h"
#include "core/options.h"
#include "core/text.h"
#include "transaction/sip_destination.h"
#include "ua/callback.h"
#include "ua/datagram_cipher.h"
#include "ua/invite_responses.h"
#include "ua/keepalive.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/sipmsg.h"

namespace fxsipd {
namespace {

// Either road, with the result and errno of the socket call.
ssize_t send_datagram(phone& p, const send_buf& buf) {
  if (!p.relay) {
    return sendto(p.sip_fd, buf.data.data(), buf.data.size(), 0, buf.addr.get(), buf.addr.size());
  }
  const ssize_t sent = relay_sendto(*p.relay, buf.data, buf.addr.inet(), MSG_DONTWAIT);
  if (sent < 0) errno = p.relay->last_error;
  return sent;
}

ssize_t receive_datagram(phone& p, sockaddr_in& from) {
  if (!p.relay) {
    socklen_t size = sizeof from;
    return recvfrom(p.sip_fd, p.gs_buffer.data(), p.gs_buffer.size(), 0,
                    reinterpret_cast<sockaddr*>(&from), &size);
  }
  const ssize_t received = relay_recvfrom(*p.relay, p.gs_buffer, &from, MSG_DONTWAIT);
  if (received < 0) errno = p.relay->last_error;
  return received;
}

std::optional<std::string> cal_message_len(const sip_message& message) {
  return sip_message_to_str_route(message, gi_disable_route_field != 0);
}

// A 2xx ends the INVITE client transaction, so one from a second branch of a forked INVITE has none
// left to go to (RFC 3261 section 13.2.2.4).
bool is_answer_to_invite(const sip_message& response) {
  return response.status_code / 100 == 2 && sip_message_cseq_method(response) == "INVITE";
}

void deliver(phone& p, sip_event event) {
  if (sip_find_transaction_and_add_event(p.sip_stack, event)) return;
  LOG_FMT("no transaction found! type = %d", event.type);
  if (evt_is_received_response(event.type) && is_answer_to_invite(*event.msg)) {
    ict_status_2xx_of_fork(p, *event.msg);
    return;
  }
  if (!evt_is_received_request(event.type)) return;
  LOG_MSG("new transaction!");
  if (const auto transaction = sip_create_transaction(p.sip_stack, event)) {
    sip_transaction_add_event(*transaction, std::move(event));
  }
}

// The To tag of a response that no transaction keeps: the same for the same request, as RFC 3261
// section 8.2.7 asks of a stateless UAS.
std::string stateless_tag(const sip_message& request) {
  const std::string key =
      concat({sip_call_id_to_str(*request.call_id), ";", sip_message_from_tag(request), ";",
              sip_message_branch(request), ";", sip_cseq_to_str(*request.cseq)});
  return std::to_string(std::hash<std::string>{}(key));
}

// A request that was refused as it was read gets its answer without a transaction (RFC 3261
// section 8.2.7): it leaves nothing behind, and a repetition is answered again the same way. As a
// stateless UAS must, we leave an ACK and a CANCEL alone.
void refuse_unread(phone& p, const sip_message& request, int status) {
  LOG_FMT("bad request, refused with %d", status);
  if (request.sip_method == "ACK" || request.sip_method == "CANCEL") return;
  sip_message response = build_response_msg(request, p, status);
  response.reason_phrase = sip_message_get_reason(status);
  ensure_to_tag(response, stateless_tag(request));
  const sip_destination to = sip_via_destination(response.vias.front());
  const auto datagram = to.port ? make_datagram(response, to.host, *to.port) : std::nullopt;
  if (datagram) transport_send_datagram(p, *datagram);
}

void handle_datagram(phone& p, std::string_view datagram) {
  if (transport_spam_filter(p.gt_regex, datagram)) {
    LOG_MSG("message filtered by spam filter!");
    return;
  }
  phone_keepalive(p);
  if (transport_stun_filter(p, datagram)) {
    LOG_MSG("recv stun msg filtered!");
    return;
  }
  auto event = sip_parse(datagram);
  if (!event) return;
  log_sip_message("Receive a Message:", *event->msg);

  if (event->refusal != 0) {
    refuse_unread(p, *event->msg, event->refusal);
  } else if (transport_resend_filter(p, *event->msg)) {
    LOG_MSG("resend message filtered!");
  } else if (transport_rerecv_filter(p, *event->msg)) {
    LOG_MSG("rerecv message filtered!");
  } else {
    deliver(p, std::move(*event));
  }
}

}  // namespace

void transport_send(phone& p, ksock& sock) {
  // The whole queue: one request can bring three responses, so at one a pass a flood would make it
  // grow without end.
  while (auto buf = klist_pop(sock.send_queue)) {
    if (!p.relay) buf->data = transport_encipher(p, std::move(buf->data));
    if (TEMP_FAILURE_RETRY(send_datagram(p, *buf)) >= 0) {
      // With STUN the binding is proved only by what comes back.
      if (p.s_stun_server.empty()) phone_keepalive(p);
    } else if (errno == EAGAIN) {
      return;  // Lost like any other datagram; the rest waits for room.
    } else {
      LOG_FMT("send error:%s", std::strerror(errno));
    }
  }
}

void transport_recv(phone& p) {
  sockaddr_in from{};
  const ssize_t size = TEMP_FAILURE_RETRY(receive_datagram(p, from));
  if (size < 0) {
    if (errno != EAGAIN) LOG_FMT("recv error:%s", std::strerror(errno));
    return;
  }
  LOG_FMT("recv %zd bytes from:%s:%d", size, in_addr_to_str(from.sin_addr).c_str(),
          ntohs(from.sin_port));
  const auto datagram = transport_decipher(p, {p.gs_buffer.data(), static_cast<size_t>(size)});
  if (datagram) handle_datagram(p, *datagram);
}

std::optional<sip_datagram> make_datagram(const sip_message& message, std::string_view host,
                                          uint16_t port) {
  sip_datagram datagram{.s_host = std::string(host), .port = port};
  if (!sipmsg_get_destination(message, datagram)) {
    LOG_MSG("get destination error!");
    return std::nullopt;
  }
  // The rewrite is made on a copy, so a retransmission starts from the same message again.
  const auto rewritten = sipmsg_strict_route(message);
  auto text = cal_message_len(rewritten ? *rewritten : message);
  if (!text) return std::nullopt;
  datagram.text = std::move(*text);
  return datagram;
}

int send_msg(phone& p, const sip_transaction& transaction, const sip_message& message,
             std::string_view host, uint16_t port) {
  const auto datagram = make_datagram(message, host, port);
  if (!datagram) return -1;
  transport_send_datagram(p, *datagram);
  if (transaction.kind == IST) transport_keep_response(p, message, *datagram);
  return 0;
}

int msg_send(phone& p, std::string_view data, std::string_view host, uint16_t port) {
  if (const auto address = parse_in_addr(host)) {
    return ksock_sendto(p.ksocks, p.sip_fd, data, make_sockaddr_in(*address, port));
  }
  return ksock_dns_sendto(p.ksocks, p.sip_fd, data, host, port, p.resolver);
}

void transport_send_datagram(phone& p, const sip_datagram& datagram) {
  LOG_FMT("Sending Message to %s:%d:\n%s\n", datagram.s_host.c_str(), datagram.port,
          datagram.text.c_str());
  msg_send(p, datagram.text, datagram.s_host, datagram.port);
}

sip_transaction_ref phone_send_request(phone& p, sip_message request,
                                       std::unique_ptr<sip_purpose> purpose) {
  const sip_kind kind = request.sip_method == "INVITE" ? ICT : NICT;
  const auto transaction = sip_transaction_init(kind, p.sip_stack, request);
  if (!transaction) {
    LOG_MSG("transaction init error!");
    return {};
  }
  transaction->purpose = std::move(purpose);
  if (!sip_transaction_add_message(*transaction, std::move(request))) {
    LOG_MSG(" new out going sip message error!");
    sip_remove_transaction(p.sip_stack, *transaction);
    return {};
  }
  return transaction;
}

void phone_send_response(sip_transaction& transaction, sip_message response) {
  if (!sip_transaction_add_message(transaction, std::move(response))) LOG_MSG("something wrong!");
}

void log_sip_message(const char* heading, const sip_message& message) {
  LOG_FMT("%s\n%s", heading, sip_message_to_str(message).value_or("").c_str());
}

}  // namespace fxsipd
