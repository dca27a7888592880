// One dialog (RFC 3261 section 12): what tells its messages from others, and what a request inside
// it is built from. A plain value, kept by the call. It has no end state; the call just drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sip/message.h"

namespace fxsipd {

enum sip_dialog_type { DIALOG_CALLER, DIALOG_CALLEE };
enum sip_dialog_state { DIALOG_EARLY = 20, DIALOG_CONFIRMED = 21 };

struct sip_dialog {
  std::string call_id;  // As written in the header.
  std::string local_tag;
  std::string remote_tag;                // Empty until it is known.
  sip_list<sip_record_route> route_set;  // In the order of the headers, also for the caller.
  // CSeq numbers are 32-bit unsigned (RFC 3261 section 8.1.1.5); the far end's is empty until its
  // first request in a dialog that we began (section 12.1.2).
  uint32_t local_cseq = 0;
  std::optional<uint32_t> remote_cseq;
  sip_to remote_uri;
  sip_from local_uri;
  std::optional<sip_contact> remote_contact_uri;  // The remote target.
  int secure = -1;                                // Never: there is no TLS.
  sip_dialog_type type = DIALOG_CALLER;
  sip_dialog_state state = DIALOG_EARLY;
};

// Each fails when the message lacks Call-ID, From, To, CSeq or our own tag. A 2xx response makes a
// confirmed dialog, any other an early one.
std::optional<sip_dialog> sip_dialog_init_as_uac(const sip_message& response);
std::optional<sip_dialog> sip_dialog_init_as_uas(const sip_message& invite,
                                                 const sip_message& response);

// For a request that overtakes the response to ours: an early dialog without route set or target.
std::optional<sip_dialog> sip_dialog_init_as_uac_with_remote_request(const sip_message& request,
                                                                     uint32_t local_cseq);

// Takes the remote target from a Contact, and the route set while the dialog is early and has none.
// A 2xx confirms the dialog.
void sip_dialog_update_route_set_as_uac(sip_dialog& dialog, const sip_message& response);

// Takes only the remote target: a request does not change the route set (section 12.2).
void sip_dialog_update_route_set_as_uas(sip_dialog& dialog, const sip_message& request);

// A request below the far end's last CSeq number is out of order, and false; one in order moves
// that number on (RFC 3261 section 12.2.2). The first that the far end sends in a dialog we began
// sets it.
bool sip_dialog_update_cseq_as_uas(sip_dialog& dialog, const sip_message& request);
void sip_dialog_update_tag_as_uac(sip_dialog& dialog, const sip_message& response);

// True when the message belongs to the dialog: by its Call-ID and both tags (RFC 3261 section
// 12.2.2), and while there is no remote tag by the parties in From and To.
bool sip_dialog_match_as_uac(const sip_dialog& dialog, const sip_message& response);
bool sip_dialog_match_as_uas(const sip_dialog& dialog, const sip_message& request);

// A CANCEL has the To of the INVITE that it cancels, which has no tag of ours before the first
// response (RFC 3261 section 9.2): it belongs to the dialog that the INVITE made, if its To has our
// tag or none.
bool sip_dialog_match_cancel_as_uas(const sip_dialog& dialog, const sip_message& cancel);

}  // namespace fxsipd
