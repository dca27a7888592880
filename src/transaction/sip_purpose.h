// What a transaction is for, in the application's terms: whatever sent its request or took it, and
// so the handler of what the transaction reports. The application defines the kinds and fills a
// transaction's slot; its callbacks hand a response or the end of the transaction straight to the
// purpose. This library only keeps it, and lets it go with the transaction.
#pragma once

#include "transaction/sip_callback.h"

namespace fxsipd {

struct sip_message;
struct sip_transaction;

struct sip_purpose {
  sip_purpose() = default;
  sip_purpose(const sip_purpose&) = delete;
  sip_purpose& operator=(const sip_purpose&) = delete;
  virtual ~sip_purpose() = default;

  // A response, as the message callback of `kind` reports it.
  virtual void response_received(sip_cb_kind /*kind*/, sip_transaction& /*transaction*/,
                                 const sip_message& /*response*/) {}

  // As the kill callback reports it.
  virtual void ended(sip_transaction& /*transaction*/) {}
};

}  // namespace fxsipd
