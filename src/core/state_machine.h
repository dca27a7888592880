// The dispatcher of the table-driven state machines: the lines and the call transfers. The tables
// are constants of the machine's owner; all state lives in the object.
#pragma once

#include <span>

namespace fxsipd {

template <class Object, class State, class Event>
struct state_op {
  Event event;
  int (*handler)(Object&);  // 0 accepts the event; anything else refuses it.
  State next;
};

template <class Object, class State, class Event>
struct state_entry {
  State state;
  std::span<const state_op<Object, State, Event>> ops;
};

template <class Object, class State, class Event>
struct state_handle {
  // A state may be spread over several entries. The first row for an event wins, so a table can be
  // written as its differences followed by what it shares with another.
  std::span<const state_entry<Object, State, Event>> entry;
  void (*on_change)(Object&) = nullptr;  // After every accepted event, also if the state stays.
};

template <class Object, class State, class Event>
constexpr const state_op<Object, State, Event>* state_find_op(
    const state_handle<Object, State, Event>& handle, Event event, State state) {
  for (const auto& entry : handle.entry) {
    if (entry.state != state) continue;
    for (const auto& op : entry.ops) {
      if (op.event == event) return &op;
    }
  }
  return nullptr;
}

// 0 when a row accepted the event; -1 when there is no row or its handler refused. The handler runs
// while the object still shows the old state.
template <class Object, class State, class Event>
int state_proc_event(const state_handle<Object, State, Event>& handle, Event event, State& state,
                     Object& object) {
  const auto* op = state_find_op(handle, event, state);
  if (op == nullptr || op->handler(object) != 0) return -1;
  state = op->next;
  if (handle.on_change != nullptr) handle.on_change(object);
  return 0;
}

}  // namespace fxsipd
