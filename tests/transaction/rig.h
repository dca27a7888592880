// A stack on a fake clock, driven as the main loop drives it, that records all it sends and
// reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_clock.h"
#include "transaction/sip_stack.h"

namespace fxsipd {

struct request_text {
  std::string method = "INVITE";
  std::string via = "SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bK1";
  std::string uri = "sip:bob@example.com:5080";
  std::string from = "<sip:alice@example.com>;tag=a";
  std::string to = "<sip:bob@example.com>";
  std::string call_id = "c1@example.com";
  std::string cseq;  // "1" and the method when empty.
  std::string more;  // Whole header lines.

  std::string str() const {
    return method + " " + uri + " SIP/2.0\r\nVia: " + via + "\r\nFrom: " + from + "\r\nTo: " + to +
           "\r\nCall-ID: " + call_id + "\r\nCSeq: " + (cseq.empty() ? "1 " + method : cseq) +
           "\r\n" + more + "Content-Length: 0\r\n\r\n";
  }
  sip_message parsed() const { return sip_message_parse(str()).value(); }
};

inline std::string numbered_via(int number) {
  return "SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKn" + std::to_string(number);
}

inline sip_message response_to(const sip_message& request, int status) {
  sip_message response{.status_code = status,
                       .reason_phrase = "Reason",
                       .call_id = request.call_id,
                       .cseq = request.cseq,
                       .from = request.from,
                       .record_routes = request.record_routes,
                       .to = request.to,
                       .vias = request.vias};
  sip_from_set_tag(*response.to, "b");
  return response;
}

// In `reports`, beside the message callbacks.
inline constexpr int KILLED = 100;
inline constexpr int SEND_FAILED = 101;

using ints = std::vector<int>;

class stack_rig : public testing::Test {
 protected:
  struct datagram {
    sip_message message;
    std::string address;
    int time;
  };

  stack_rig() {
    stack.cb_send_message = [this](sip_transaction&, const sip_message& message,
                                   std::string_view host, uint16_t port) {
      sent.push_back({message, std::string(host) + ":" + std::to_string(port), now()});
      return send_result;
    };
    stack.msg_callbacks.fill(
        [this](sip_cb_kind kind, sip_transaction& transaction, const sip_message& message) {
          reports.push_back(kind);
          if (on_message) on_message(kind, transaction, message);
        });
    stack.transport_error_callbacks.fill([this](sip_kind, sip_transaction&, int error) {
      reports.push_back(SEND_FAILED);
      last_error = error;
    });
    stack.kill_callbacks.fill([this](sip_kind kind, sip_transaction& transaction) {
      EXPECT_EQ(kind, transaction.kind);
      EXPECT_TRUE(sip_transaction_is_terminated(transaction));
      EXPECT_TRUE(transaction.orig_request);
      reports.push_back(KILLED);
      ends.push_back(now());
      sip_remove_transaction(stack, transaction);
    });
  }

  ~stack_rig() override {
    retransmit_t1 = 500ms;
    retransmit_t2 = 4s;
    non_invite_ts_exp = invite_ts_exp = 32s;
  }

  int now() const { return static_cast<int>((clock.elapsed() - start).count()); }

  // Forgets what was recorded, and counts time from here.
  void reset() {
    sent.clear();
    reports.clear();
    ends.clear();
    start = clock.elapsed();
  }

  void execute() {
    sip_ict_execute(stack);
    sip_nict_execute(stack);
    sip_ist_execute(stack);
    sip_nist_execute(stack);
  }

  void queue_timers() {
    sip_timers_ict_execute(stack);
    sip_timers_ist_execute(stack);
    sip_timers_nict_execute(stack);
    sip_timers_nist_execute(stack);
  }

  // Wakes only when the stack asks to, so a timer that the deadline leaves out is missed.
  void run_for(milliseconds duration) {
    const steady_time end = clock.now() + duration + 1us;
    for (execute(); clock.now() < end; execute()) {
      clock.advance(std::min(sip_timers_deadline(stack), end) - clock.now() + 1ns);
      queue_timers();
    }
  }

  // As the transport does. Gives the transaction that took the event.
  sip_transaction_ref deliver(sip_event event) {
    sip_transaction_ref taker = sip_find_transaction(stack, event);
    if (!sip_find_transaction_and_add_event(stack, event)) {
      const auto created = sip_create_transaction(stack, event);
      if (created) sip_transaction_add_event(*created, std::move(event));
      taker = created;
    }
    execute();
    return taker;
  }
  sip_transaction_ref receive(const request_text& request) {
    return deliver(sip_parse(request.str()).value());
  }
  sip_transaction_ref receive(const sip_message& message) {
    return deliver({.type = evt_set_type_incoming_sipmessage(message),
                    .msg = std::make_unique<sip_message>(message)});
  }
  sip_transaction_ref send(const request_text& request) {
    return deliver(sip_new_outgoing_sipmessage(request.parsed()).value());
  }

  void answer(const sip_transaction_ref& ref, int status) {
    const auto transaction = ref.lock();
    ASSERT_TRUE(transaction);
    sip_transaction_add_message(*transaction, response_to(*transaction->orig_request, status));
    execute();
  }

  ints send_times() const {
    ints times;
    for (const datagram& each : sent) times.push_back(each.time);
    return times;
  }
  ints take_reports() { return std::exchange(reports, {}); }

  fake_clock clock;
  milliseconds start{};
  sip_stack stack;
  sip_message_cb on_message;
  int send_result = 0;
  int last_error = 0;
  std::vector<datagram> sent;
  ints reports;
  ints ends;
};

}  // namespace fxsipd
