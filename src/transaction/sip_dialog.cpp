#include "transaction/sip_dialog.h"

#include <string_view>

#include "core/text.h"

namespace fxsipd {
namespace {

bool is_success(const sip_message& response) {
  return response.status_code / 100 == 2;
}

// The CSeq number as the unsigned 32-bit integer that it is (RFC 3261 section 8.1.1.5); empty when
// it is none.
std::optional<uint32_t> cseq_number(const sip_message& message) {
  return message.cseq ? parse_decimal(message.cseq->number) : std::nullopt;
}

// What every dialog takes from its first message, given which of From and To is our side.
std::optional<sip_dialog> dialog_between(const std::optional<sip_from>& local,
                                         const std::optional<sip_from>& remote,
                                         const sip_message& message) {
  if (!local || !remote || !message.call_id || !message.cseq) return std::nullopt;
  sip_dialog dialog{
      .call_id = sip_call_id_to_str(*message.call_id),
      .local_tag = std::string(sip_from_tag(*local)),
      .remote_tag = std::string(sip_from_tag(*remote)),
      .remote_uri = *remote,
      .local_uri = *local,
      .state = is_success(message) ? DIALOG_CONFIRMED : DIALOG_EARLY,
  };
  if (dialog.call_id.empty() || dialog.local_tag.empty()) return std::nullopt;
  return dialog;
}

void update_remote_target(sip_dialog& dialog, const sip_message& message) {
  if (!message.contacts.empty()) dialog.remote_contact_uri = message.contacts.front();
}

bool matches(const sip_dialog& dialog, const std::optional<sip_from>& local,
             const std::optional<sip_from>& remote, const sip_message& message) {
  if (!message.call_id || !remote || dialog.local_tag.empty()) return false;
  if (sip_call_id_to_str(*message.call_id) != dialog.call_id) return false;
  if (!dialog.remote_tag.empty()) return sip_from_tag(*remote) == dialog.remote_tag;
  return local && sip_from_compare(*local, dialog.local_uri) &&
         sip_from_compare(*remote, dialog.remote_uri);
}

}  // namespace

std::optional<sip_dialog> sip_dialog_init_as_uac(const sip_message& response) {
  auto dialog = dialog_between(response.from, response.to, response);
  if (!dialog) return std::nullopt;
  dialog->route_set = response.record_routes;
  dialog->local_cseq = cseq_number(response).value_or(0);
  update_remote_target(*dialog, response);
  return dialog;
}

std::optional<sip_dialog> sip_dialog_init_as_uas(const sip_message& invite,
                                                 const sip_message& response) {
  auto dialog = dialog_between(response.to, response.from, response);
  if (!dialog) return std::nullopt;
  dialog->type = DIALOG_CALLEE;
  dialog->route_set = response.record_routes;
  dialog->remote_cseq = cseq_number(response);
  dialog->local_cseq = dialog->remote_cseq.value_or(0);
  update_remote_target(*dialog, invite);
  return dialog;
}

std::optional<sip_dialog> sip_dialog_init_as_uac_with_remote_request(const sip_message& request,
                                                                     uint32_t local_cseq) {
  auto dialog = dialog_between(request.to, request.from, request);
  if (!dialog) return std::nullopt;
  dialog->local_cseq = local_cseq;
  sip_dialog_update_cseq_as_uas(*dialog, request);
  return dialog;
}

void sip_dialog_update_route_set_as_uac(sip_dialog& dialog, const sip_message& response) {
  update_remote_target(dialog, response);
  if (dialog.state == DIALOG_EARLY && dialog.route_set.empty()) {
    dialog.route_set = response.record_routes;
  }
  if (is_success(response)) dialog.state = DIALOG_CONFIRMED;
}

void sip_dialog_update_route_set_as_uas(sip_dialog& dialog, const sip_message& request) {
  update_remote_target(dialog, request);
}

bool sip_dialog_update_cseq_as_uas(sip_dialog& dialog, const sip_message& request) {
  const std::optional<uint32_t> number = cseq_number(request);
  if (!number || (dialog.remote_cseq && *number < *dialog.remote_cseq)) return false;
  dialog.remote_cseq = number;
  return true;
}

void sip_dialog_update_tag_as_uac(sip_dialog& dialog, const sip_message& response) {
  dialog.remote_tag = sip_message_to_tag(response);
}

bool sip_dialog_match_as_uac(const sip_dialog& dialog, const sip_message& response) {
  return sip_message_from_tag(response) == dialog.local_tag &&
         matches(dialog, response.from, response.to, response);
}

bool sip_dialog_match_as_uas(const sip_dialog& dialog, const sip_message& request) {
  return sip_message_to_tag(request) == dialog.local_tag &&
         matches(dialog, request.to, request.from, request);
}

bool sip_dialog_match_cancel_as_uas(const sip_dialog& dialog, const sip_message& cancel) {
  const std::string_view tag = sip_message_to_tag(cancel);
  return (tag.empty() || tag == dialog.local_tag) &&
         matches(dialog, cancel.to, cancel.from, cancel);
}

}  // namespace fxsipd
