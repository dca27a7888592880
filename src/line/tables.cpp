// A service mode is written as its differences from the default table, which follows them: the
// first row for an event wins, and a state that a mode says nothing of has its default rows. No
// mode hides the default rows of an answer that holds the call while it rings out: the far end's
// later retrieve is what connects such a call (RFC 3264 section 8.4).
#include "line/tables.h"

#include <algorithm>
#include <array>

#include "core/options.h"
#include "line/default_table.h"
#include "line/steps.h"

namespace fxsipd {
namespace {

// Hides a row of the default table: the mode ignores the event.
int not_listed(line& /*l*/) {
  return REFUSE;
}

template <class Row, size_t N, size_t M>
constexpr std::array<Row, N + M> joined(const Row (&first)[N], const Row (&then)[M]) {
  std::array<Row, N + M> all{};
  std::copy_n(then, M, std::copy_n(first, N, all.begin()));
  return all;
}

template <size_t N>
constexpr auto before_default(const line_entry (&differences)[N]) {
  return joined(differences, default_line_state_entry);
}

// clang-format off

// Modes 2 to 5 all do without these rows of the connected state: either side refusing a
// re-INVITE, fax, and the attendant's commands.
constexpr line_op not_listed_in_connected[] = {
    {lne_retrieve_fail,       not_listed, LS_CONNECTED},
    {lue_t38,                 not_listed, LS_CONNECTED},
    {lne_reinvite_fail,       not_listed, LS_CONNECTED},
    {dispatching_keep_hold,   not_listed, LS_CONNECTED},
    {dispatching_keep_reject, not_listed, LS_CONNECTED},
    {dispatching_keep_wait,   not_listed, LS_CONNECTED},
    {dispatching_drop_answer, not_listed, LS_CONNECTED},
    {dispatching_hold_answer, not_listed, LS_CONNECTED},
};

// Mode 1. A transfer is blind, and is made as soon as its target is dialled.

constexpr line_op mode1_ct_dial_state_op_array[] = {
    {lue_input, on_mode1_ct_dial_lue_input, LS_IDLE},
};

constexpr auto mode1_line_state_entry = before_default({
    {LS_CT_DIAL, mode1_ct_dial_state_op_array},
});

// Mode 2. States for start-up and a failed registration; a blind transfer by hanging up after
// dialling; an attended transfer and a conference at the server on command.

constexpr line_op start_in_progress_state_op_array[] = {
    {lue_hook_on,       on_idle_error_lue_hook_on, LS_START_IN_PROGRESS},
    {lne_connect,       on_idle_error_lne_connect, LS_IDLE},
    {lne_call_in,       on_idle_lne_call_in,       LS_RINGING},
    {lne_disconnect,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {lne_auth,          on_idle_error_lne_auth,    LS_REGISTRY_FAILED},
    {lne_reauth,        on_idle_error_lne_reauth,  LS_REGISTRY_FAILED},
    {lne_errid,         on_idle_error_lne_errid,   LS_REGISTRY_FAILED},
    {lne_registry_fail, on_registry_fail,          LS_REGISTRY_FAILED},
    {lue_hw_fail,       on_hw_fail,                LS_HW_FAIL},
};

constexpr line_op mode2_idle_state_op_array[] = {
    {lne_connect,  not_listed, LS_IDLE},
    {lue_retrieve, not_listed, LS_IDLE},
    {lue_hw_fail,  not_listed, LS_IDLE},
};

constexpr line_op mode2_dial_state_op_array[] = {
    {lue_input,   on_mode2_dial_lue_input, LS_DIALING},
    {lne_call_in, not_listed,              LS_DIAL},
};

constexpr line_op mode2_dialing_state_op_array[] = {
    {lue_hook_off,      on_mode2_dialing_lue_hook_off,   LS_IDLE},
    {lne_ct_wt_timeout, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
};

constexpr auto mode2_connected_state_op_array = joined(
    {
        {lue_transfer,      on_mode2_connected_lue_transfer, LS_IDLE},
        {lue_local_conf,    on_mode2_connected_lue_conf,     LS_CONNECTED},
        {lne_local_timeout, not_listed,                      LS_CONNECTED},
    },
    not_listed_in_connected);

constexpr line_op mode2_conf_waiting_state_op_array[] = {
    {lne_success, on_mode2_conf_waiting_lne_success, LS_CONNECTED},
    {lne_fail,    on_mode2_conf_waiting_lne_fail,    LS_CONNECTED},
};

constexpr auto mode2_line_state_entry = before_default({
    {LS_START_IN_PROGRESS, start_in_progress_state_op_array},
    {LS_IDLE,              mode2_idle_state_op_array},
    {LS_DIAL,              mode2_dial_state_op_array},
    {LS_DIALING,           mode2_dialing_state_op_array},
    {LS_CONNECTED,         mode2_connected_state_op_array},
    {LS_CONF_WAITING,      mode2_conf_waiting_state_op_array},
});

// Mode 3. ":transfer" both starts and completes a transfer.

constexpr auto mode3_connected_state_op_array = joined(
    {
        {lue_transfer,      on_mode3_connected_lue_transfer, LS_IDLE},
        {lue_transfer_ex,   on_connected_lue_transfer,       LS_CT_DIAL},
        {lne_local_timeout, not_listed,                      LS_CONNECTED},
    },
    not_listed_in_connected);

constexpr auto mode3_line_state_entry = before_default({
    {LS_CONNECTED, mode3_connected_state_op_array},
});

// Mode 4. The switch runs the services: it is sent the flash, and its next call is answered at once.

constexpr line_op mode4_idle_in_held_state_op_array[] = {
    {lue_hook_on,    on_idle_lue_hook_on,               LS_DIAL},
    {lne_disconnect, on_idle_lne_disconnect,            LS_IDLE_ERROR},
    {lne_call_in,    mode4_on_idle_in_held_lne_call_in, LS_CONNECTED},
    {lne_local_ring, on_idle_lne_local_ring,            LS_LOCAL_RINGING},
    {lne_connect,    on_idle_error_lne_connect,         LS_IDLE},
    {lue_logout,     on_idle_lue_logout,                LS_LOGOUT},
    {lne_retrieve,   on_idle_lne_retrieve,              LS_RETRIEVING},
};

constexpr line_op mode4_refer_state_op_array[] = {
    {lue_hook_off,    on_dial_lue_hook_off,       LS_IDLE},
    {lue_input,       on_mode4_refer_lue_input,   LS_REFER},
    {lne_disconnect,  on_dial_lne_disconnect,     LS_DIAL_ERROR},
    {lne_remote_busy, on_dialing_lne_remote_busy, LS_REMOTE_BUSY},
    {lne_call_end,    on_connected_lne_call_end,  LS_CALL_END},
};

constexpr auto mode4_connected_state_op_array = joined(
    {
        {lue_hook_flash,    on_mode4_connected_lue_hook_flash, LS_CONNECTED},
        {lne_retrieve,      mode4_on_connected_lne_retrieve,   LS_IDLE_IN_HELD},
        {lue_retrieve,      not_listed,                        LS_CONNECTED},
        {lue_transfer,      not_listed,                        LS_CONNECTED},
        {lue_local_conf,    not_listed,                        LS_CONNECTED},
        {lne_local_timeout, not_listed,                        LS_CONNECTED},
    },
    not_listed_in_connected);

constexpr auto mode4_line_state_entry = before_default({
    {LS_IDLE_IN_HELD, mode4_idle_in_held_state_op_array},
    {LS_REFER,        mode4_refer_state_op_array},
    {LS_CONNECTED,    mode4_connected_state_op_array},
});

// Mode 5. The consultation is placed at once.

constexpr line_op mode5_dial_state_op_array[] = {
    {lue_input,    mode5_on_dial_lue_input, LS_DIALING},
    {lue_retrieve, not_listed,              LS_DIAL},
    {lne_call_in,  not_listed,              LS_DIAL},
};

constexpr line_op mode5_dialing_state_op_array[] = {
    {lue_blind_transfer, mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
};

constexpr line_op mode5_remote_ringing_state_op_array[] = {
    {lue_blind_transfer,   mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {lne_caller_drop_call, not_listed,                       LS_REMOTE_RINGING},
    {lne_remote_in_prog,   not_listed,                       LS_REMOTE_RINGING},
};

constexpr line_op mode5_remote_in_prog_state_op_array[] = {
    {lue_blind_transfer,   mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {lne_caller_drop_call, not_listed,                       LS_REMOTE_IN_PROG},
    {lue_input,            not_listed,                       LS_REMOTE_IN_PROG},
};

constexpr auto mode5_connected_state_op_array = joined(
    {
        {lue_hold,        mode5_on_connected_lue_hold,       LS_HOLDING},
        {lue_hook_flash,  mode5_on_connected_lue_hook_flash, LS_DIAL},
        {lne_remote_busy, on_dialing_lne_remote_busy,        LS_REMOTE_BUSY},
        {lue_retrieve,    not_listed,                        LS_CONNECTED},
    },
    not_listed_in_connected);

constexpr line_op mode5_holding_state_op_array[] = {
    {lne_retrieve,    mode5_on_holding_lne_retrieve, LS_CONNECTED},
    {lne_refresh,     mode5_on_holding_lne_refresh,  LS_CALL_END},
    {lne_remote_busy, on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {lue_input,       not_listed,                    LS_HOLDING},
};

constexpr line_op mode5_ct_dial_state_op_array[] = {
    {lue_input, mode5_on_ct_dial_lue_input, LS_CT_WAITING},
};

constexpr line_op mode5_ct_waiting_state_op_array[] = {
    {lue_hook_off,       mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lue_blind_transfer, mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lue_hold,           mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {lne_remote_ringing, on_dialing_lne_remote_ringing,       LS_CT_WAITING},
    {lne_remote_answer,  on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {lne_remote_busy,    on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
    {lne_ct_wt_timeout,  not_listed,                          LS_CT_WAITING},
};

constexpr auto mode5_line_state_entry = before_default({
    {LS_DIAL,           mode5_dial_state_op_array},
    {LS_DIALING,        mode5_dialing_state_op_array},
    {LS_REMOTE_RINGING, mode5_remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG, mode5_remote_in_prog_state_op_array},
    {LS_CONNECTED,      mode5_connected_state_op_array},
    {LS_HOLDING,        mode5_holding_state_op_array},
    {LS_CT_DIAL,        mode5_ct_dial_state_op_array},
    {LS_CT_WAITING,     mode5_ct_waiting_state_op_array},
});

// clang-format on

constexpr line_handle default_line_state_handle{default_line_state_entry, line_send_state};
constexpr line_handle mode1_line_state_handle{mode1_line_state_entry, line_send_state};
constexpr line_handle mode2_line_state_handle{mode2_line_state_entry, line_send_state};
constexpr line_handle mode3_line_state_handle{mode3_line_state_entry, line_send_state};
constexpr line_handle mode4_line_state_handle{mode4_line_state_entry, line_send_state};
constexpr line_handle mode5_line_state_handle{mode5_line_state_entry, line_send_state};

// By the number of the mode.
constexpr std::array handles = {&default_line_state_handle, &mode1_line_state_handle,
                                &mode2_line_state_handle,   &mode3_line_state_handle,
                                &mode4_line_state_handle,   &mode5_line_state_handle};

// Whether the set takes some event in the state: one whose rows are all hidden takes none.
constexpr bool has_rows(const line_handle* handle, line_state state) {
  for (const line_entry& entry : handle->entry) {
    if (entry.state != state) continue;
    for (const line_op& op : entry.ops) {
      if (state_find_op(*handle, op.event, state)->handler != not_listed) return true;
    }
  }
  return false;
}

// A line in a state without rows would ignore every event until the daemon is restarted. So the
// state that a line starts in, and every state that a row leads to, has rows in every set.
constexpr bool has_no_dead_end(const line_handle* handle) {
  if (!has_rows(handle, LS_IDLE_ERROR)) return false;
  for (const line_entry& entry : handle->entry) {
    for (const line_op& op : entry.ops) {
      if (!has_rows(handle, op.next)) return false;
    }
  }
  return true;
}

constexpr bool same_rows(const line_entry& a, const line_entry& b) {
  return a.state == b.state && std::equal(a.ops.begin(), a.ops.end(), b.ops.begin(), b.ops.end(),
                                          [](const line_op& x, const line_op& y) {
                                            return x.event == y.event && x.handler == y.handler &&
                                                   x.next == y.next;
                                          });
}

// How many entries a set writes for itself: those of a mode, which the whole default table follows;
// all of them in the default set, or in one that does not end so.
constexpr size_t own_entries(const line_handle* handle) {
  const std::span<const line_entry> all = handle->entry;
  const std::span<const line_entry> fallback = default_line_state_entry;
  if (handle == &default_line_state_handle || all.size() < fallback.size()) return all.size();
  const size_t own = all.size() - fallback.size();
  return std::equal(fallback.begin(), fallback.end(), all.begin() + static_cast<ptrdiff_t>(own),
                    same_rows)
             ? own
             : all.size();
}

// By value, because a constant expression may not compare the address of an inline array.
constexpr bool default_takes(line_state state, line_event event) {
  return std::any_of(std::begin(default_line_state_entry), std::end(default_line_state_entry),
                     [&](const line_entry& entry) {
                       return entry.state == state &&
                              std::any_of(entry.ops.begin(), entry.ops.end(),
                                          [&](const line_op& op) { return op.event == event; });
                     });
}

// Whether an earlier row of the state takes the same event, so that this one never runs.
constexpr bool is_passed_over(std::span<const line_entry> entries, size_t at, size_t row) {
  const line_state state = entries[at].state;
  const line_event event = entries[at].ops[row].event;
  for (size_t i = 0; i <= at; ++i) {
    if (entries[i].state != state) continue;
    const size_t end = i == at ? row : entries[i].ops.size();
    for (size_t j = 0; j < end; ++j) {
      if (entries[i].ops[j].event == event) return true;
    }
  }
  return false;
}

// A state takes an event once. So every row that a set writes for itself is the one that runs,
// and only the default rows that a mode changes or hides are passed over; a hidden row hides one of
// those. Rows that several modes share can then neither hide what is not there nor be overridden
// unseen.
constexpr bool says_each_thing_once(const line_handle* handle) {
  for (size_t at = 0; at < own_entries(handle); ++at) {
    const line_entry& entry = handle->entry[at];
    for (size_t row = 0; row < entry.ops.size(); ++row) {
      const line_op& op = entry.ops[row];
      if (is_passed_over(handle->entry, at, row)) return false;
      if (op.handler == not_listed && !default_takes(entry.state, op.event)) return false;
    }
  }
  return true;
}
static_assert(std::all_of(handles.begin(), handles.end(), has_no_dead_end));
static_assert(std::all_of(handles.begin(), handles.end(), says_each_thing_once));
static_assert(has_rows(&mode2_line_state_handle, LS_START_IN_PROGRESS));

}  // namespace

const line_handle& line_state_handle() {
  const bool known = gi_omode >= 0 && gi_omode < std::ssize(handles);
  return *handles[known ? static_cast<size_t>(gi_omode) : 0];
}

}  // namespace fxsipd
