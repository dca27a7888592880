// Finding what a transaction or a message belongs to. Groups and lines are walked in list order,
// and in each line the current call comes first, then the queue, then the calls of transfers. Each
// search gives the first match, or null.
#pragma once

#include "ua/phone.h"

namespace fxsipd {

// The first account, over all groups, that has a number with these digits.
alias* phone_search_alias_by_dial_digits(phone& p, std::string_view digits);

// The number whose REGISTER, and the account whose SUBSCRIBE, this is.
contact* phone_search_contact_by_transaction(phone& p, const sip_transaction& transaction);
alias* phone_search_alias_by_sub_trans(phone& p, const sip_transaction& transaction);

// These also find a call that has ended: its requests still need an answer handled.
call* phone_search_call_by_inv_trans(phone& p, const sip_transaction& transaction);
call* phone_search_call_by_reinv_trans(phone& p, const sip_transaction& transaction);
call* phone_search_call_by_refer_trans(phone& p, const sip_transaction& transaction);
call* phone_search_call_by_bye_trans(phone& p, const sip_transaction& transaction);

call* phone_search_call_by_dialog_uas(phone& p, const sip_message& request);

// Also an ended one: the call whose INVITE a 2xx of another dialog answers, with our tag and
// another of the far end's.
call* phone_search_call_by_fork(phone& p, const sip_message& response);

// The unfinished transfer of that role which holds the call.
ct_session* phone_search_ct_session_by_call(call& c, ct_role role);

}  // namespace fxsipd
