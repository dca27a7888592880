// Received requests other than INVITE and ACK.
#include <ctime>

#include "core/log.h"
#include "core/options.h"
#include "line/display.h"
#include "line/uitrans.h"
#include "ua/actions.h"
#include "ua/callback.h"
#include "ua/messaging.h"
#include "ua/mwi.h"
#include "ua/phone.h"
#include "ua/route.h"
#include "ua/search.h"
#include "ua/sipmsg.h"
#include "ua/transport.h"

namespace fxsipd {
namespace {

// The keys by their event numbers (RFC 2833 section 3.10).
constexpr std::string_view DTMF_KEYS = "0123456789*#ABCD";
constexpr size_t TELEPHONE_EVENT_SIZE = 4;

// The end of a call.

void current_call_ended(line& l) {
  if (line_change_state(l, lne_call_end) != 0 && line_is_calling(l)) {
    l.i_last_status = 0;
    line_change_state(l, lne_remote_busy);
  }
}

void queued_call_ended(line& l, call& c) {
  if (!c.answered) {
    show_call_record(l, call_record{.direction = CALL_IN,
                                    .line_id = gi_mul_svr != 0 ? call_get_line_id(c) : -1,
                                    .who = {call_get_user_name(c), call_get_display_name(c)}});
  }
  // A line that is holding tells the user which call it has lost, and for that needs it still.
  if (!c.answered || l.i_state != LS_HOLDING) line_take_call(l, c);
  line_change_state(l, lne_refresh);
}

// INFO.

// The UI text for one line of a body; empty when it has none.
std::string info_line_text(std::string_view text) {
  const auto value_after = [&](char separator) {
    std::string_view value = text;
    take_until(value, separator);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    return printable(value);
  };
  if (istarts_with(text, "signal")) {
    if (const std::string key = value_after('='); !key.empty()) return "DTMF " + key;
  } else if (istarts_with(text, "calling-number")) {
    if (const std::string from = value_after(':'); !from.empty())
      return "SCRI " + from + " pending";
  } else if (istarts_with(text, "stop CallWaitingTone")) {
    return "SCRI";
  }
  return {};
}

// Lines end in CR; only the first counts without its end.
void parse_sip_body(std::string_view body, line& l) {
  do {
    std::string_view text = take_until(body, '\r');
    if (body.starts_with('\n')) body.remove_prefix(1);
    if (const std::string command = info_line_text(take_until(text, '\n')); !command.empty()) {
      line_ui_cmd(l, command);
      return;
    }
  } while (contains(body, "\r"));
}

void report_info(line& l, const sip_message& info) {
  const std::string_view body = sip_message_body(info);
  const bool is_event =
      info.content_type &&
      istarts_with(sip_content_type_to_str(*info.content_type), "audio/telephone-event");
  // An event without its payload names no key.
  if (is_event && body.size() == TELEPHONE_EVENT_SIZE) {
    const size_t event = static_cast<uint8_t>(body.front());
    if (event < DTMF_KEYS.size()) line_ui_cmd(l, concat({"DTMF ", DTMF_KEYS.substr(event, 1)}));
  } else if (!is_event) {
    parse_sip_body(body, l);
  }
}

// NOTIFY.

enum class notify_event { other, refer, message_summary };

// The event type, without parameters such as the "id" of RFC 3515 section 2.4.6.
notify_event get_header_byname(const sip_message& message, std::string_view name) {
  std::string_view value = sip_message_header_value(message, name);
  const std::string_view type = trim(take_until(value, ';'));
  if (iequals(type, "refer")) return notify_event::refer;
  return iequals(type, "message-summary") ? notify_event::message_summary : notify_event::other;
}

std::string local_date() {
  const std::time_t now = clock_wall();
  std::tm local{};
  localtime_r(&now, &local);
  return format_date(now, seconds(local.tm_gmtoff));
}

// The status of a sipfrag's first line (RFC 3420), or 0.
int sipfrag_status(std::string_view sipfrag) {
  sipfrag = trim(sipfrag);
  return istarts_with(take_until(sipfrag, ' '), "SIP/") ? to_int(sipfrag) : 0;
}

// The transfer that we asked for with a REFER in the NOTIFY's dialog, whose implicit subscription
// the NOTIFY reports on (RFC 3515 section 2.4.4); or none, and the status that refuses the NOTIFY.
// It is a request of that dialog like any other, and so out of order below its CSeq (RFC 3261
// section 12.2.2).
struct notified_transfer {
  ct_session* session = nullptr;
  int refusal = 481;
};

notified_transfer find_notified_transfer(phone& p, const sip_message& notify) {
  const auto [c, refusal] = phone_search_call_in_dialog(p, notify);
  if (c == nullptr) return {.refusal = refusal};
  ct_session* session = phone_search_ct_session_by_call(*c, CT_TRANSFEROR);
  if (session == nullptr || session->first_call.get() != c) {
    LOG_MSG("no transfer session found!");
    return {};
  }
  LOG_MSG("NOTIFY method match dialog!");
  return {.session = session};
}

void process_notify_for_refer(ct_session& session, const sip_message& notify) {
  if (notify.bodies.empty()) LOG_MSG("no body!");
  const int status = sipfrag_status(sip_message_body(notify));
  if (status >= 300) {
    LOG_MSG("status code is 4xx! transfer failed!");
    ct_session_change_state(session, cte_notify_failed);
  } else if (status >= 200) {
    LOG_MSG("status code is 200! transfer success!");
    ct_session_change_state(session, cte_notify_success);
  }
}

// A request with a To tag is answered only inside its dialog (RFC 3261 section 12.2.2). True when
// it has been refused.
bool refused_outside_its_dialog(phone& p, sip_transaction& transaction,
                                const sip_message& request) {
  if (sip_message_to_tag(request).empty()) return false;
  const int refusal = phone_search_call_in_dialog(p, request).refusal;
  if (refusal != 0) phone_reply(p, transaction, refusal);
  return refusal != 0;
}

// REFER.

bool refer_process(phone& p, const sip_message& refer) {
  // Whoever can make the telephone ring must not thereby be able to place calls on its account.
  call* c = phone_search_call_by_dialog_uas(p, refer);
  if (c == nullptr || !c->answered) {
    LOG_MSG("no call found, reject it!");
    return false;
  }
  if (!call_is_current(*c) || phone_search_ct_session_by_call(*c, CT_TRANSFEREE) != nullptr) {
    LOG_MSG("Bad, not for current call. reject it!");
    return false;
  }
  std::string_view target = sip_message_header_value(refer, "Refer-To");
  if (target.empty()) target = sip_message_header_value(refer, "r");
  if (target.empty()) {
    LOG_MSG("no refer-to header, reject it!");
    return false;
  }
  if (phone_transfer_invite(*c, target) != 0) {
    LOG_MSG("build transfer invite error!");
    return false;
  }
  return true;
}

}  // namespace

// The line shows the end as its state has it, and may let go of the call meanwhile. Whatever it
// made of the event, the call is ended here, and only here.
void call_ended_by_peer(call& c) {
  const call_ptr keep = c.shared_from_this();
  line& l = line_of(c);
  if (call_is_current(c)) {
    current_call_ended(l);
  } else if (call_is_queued(c)) {
    queued_call_ended(l, c);
  }
  call_destroy(c);
}

void call_ended_with_bye(call& c) {
  phone_send_bye(c);
  c.bye_received = true;  // For the line, the far end has left.
  call_ended_by_peer(c);
}

void nist_cancel_received(phone& p, sip_transaction& transaction, const sip_message& cancel) {
  call* c = phone_search_call_by_cancel(p, cancel);
  sip_message response = build_response_msg(cancel, p, c != nullptr ? 200 : 481);
  // The To tag of the INVITE's responses (RFC 3261 section 9.2); without a call one of its own.
  ensure_to_tag(response, c != nullptr ? c->dialog->local_tag : "");
  phone_send_response(transaction, std::move(response));
  // A CANCEL that comes after the answer has no effect (RFC 3261 section 9.2).
  if (c != nullptr && c->direction == CALL_IN && !c->answered) call_ended_by_peer(*c);
}

void nist_bye_received(phone& p, sip_transaction& transaction, const sip_message& bye) {
  const auto [c, refusal] = phone_search_call_in_dialog(p, bye);
  phone_reply(p, transaction, refusal == 0 || (refusal == 481 && gi_pmode == 1) ? 200 : refusal);
  if (c == nullptr) return;
  c->bye_received = true;
  call_ended_by_peer(*c);
}

void nist_info_received(phone& p, sip_transaction& transaction, const sip_message& info) {
  const auto [c, refusal] = phone_search_call_in_dialog(p, info);
  if (c != nullptr) report_info(line_of(*c), info);
  phone_reply(p, transaction, c != nullptr ? 200 : refusal);
}

void nist_options_received(phone& p, sip_transaction& transaction, const sip_message& options) {
  if (refused_outside_its_dialog(p, transaction, options)) return;
  if (options.req_uri.username.empty()) {
    LOG_MSG("user name not found!");
    phone_reply(p, transaction, 400);
    return;
  }
  alias* account = phone_search_alias_by_dial_digits(p, options.req_uri.username);
  if (account == nullptr) {
    LOG_MSG("no group match the user name!");
    phone_reply(p, transaction, 404);
    return;
  }
  sip_message response = build_response_msg(options, p, 200);
  ensure_to_tag(response);
  set_contact(response, group_of(*account));
  sip_message_set_allow(response, ALLOWED_METHODS);
  sip_message_set_accept(response, "application/sdp");  // What an INVITE may carry (RFC 3261 11.2).
  phone_send_response(transaction, std::move(response));
}

void nist_notify_received(phone& p, sip_transaction& transaction, const sip_message& notify) {
  const notify_event event = get_header_byname(notify, "event");
  if (event == notify_event::message_summary) {
    sip_message response = build_response_msg(notify, p, 200);
    ensure_to_tag(response);  // It may come outside any subscription (RFC 3261 section 8.2.6.2).
    sip_message_set_header(response, "Date", local_date());
    phone_send_response(transaction, std::move(response));
    process_notify_for_message_summary(p, notify);
    return;
  }
  // A NOTIFY of any other event, or of none, belongs to no subscription of ours (RFC 6665 section
  // 4.1.3).
  const notified_transfer transfer =
      event == notify_event::refer ? find_notified_transfer(p, notify) : notified_transfer{};
  phone_reply(p, transaction, transfer.session != nullptr ? 200 : transfer.refusal);
  if (transfer.session != nullptr) process_notify_for_refer(*transfer.session, notify);
}

std::span<const media_type> nist_notify_bodies(const sip_message& notify) {
  static constexpr media_type summary[] = {{"application", "simple-message-summary"}};  // RFC 3842
  static constexpr media_type sipfrag[] = {{"message", "sipfrag"}};  // RFC 3515 section 2.4.5
  switch (get_header_byname(notify, "event")) {
    case notify_event::message_summary:
      return summary;
    case notify_event::refer:
      return sipfrag;
    case notify_event::other:
      break;
  }
  return {};
}

void nist_refer_received(phone& p, sip_transaction& transaction, const sip_message& refer) {
  if (refused_outside_its_dialog(p, transaction, refer)) return;
  phone_reply(p, transaction, refer_process(p, refer) ? 202 : 400);
}

void nist_message_received(phone& p, sip_transaction& transaction, const sip_message& message) {
  if (refused_outside_its_dialog(p, transaction, message)) return;
  phone_reply(p, transaction, message_process(p, message) ? 200 : 400);
}

// We are the notifier of no event package (RFC 6665 section 4.2.1.1): we only subscribe to message
// summaries, and learn of our transfers by the NOTIFYs of a REFER.
void nist_subscribe_received(phone& p, sip_transaction& transaction, const sip_message&) {
  LOG_MSG("no such event package!");
  phone_reply(p, transaction, 489);
}

}  // namespace fxsipd
