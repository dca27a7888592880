#include "core/state_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace fxsipd {
namespace {

enum door_state { SHUT, OPEN, BROKEN };
enum door_event { push, knock, kick, slam, paint };

struct door {
  door_state state = SHUT;
  std::string log;
};

int raise(door& d, door_event event);

int accept(door& d) {
  d.log += "accept in " + std::to_string(d.state) + ";";
  return 0;
}
int refuse(door& d) {
  d.log += "refuse;";
  return 1;
}
int push_first(door& d) {
  return raise(d, push);
}
void report(door& d) {
  d.log += "now " + std::to_string(d.state) + ";";
}

using door_op = state_op<door, door_state, door_event>;
constexpr door_op open_ops[] = {{paint, accept, SHUT}};
constexpr door_op shut_ops[] = {{push, accept, OPEN}, {kick, refuse, BROKEN}};
constexpr door_op more_shut_ops[] = {{push, accept, BROKEN},
                                     {kick, accept, BROKEN},
                                     {knock, accept, SHUT},
                                     {slam, push_first, BROKEN}};
constexpr state_entry<door, door_state, door_event> entries[] = {
    {SHUT, shut_ops}, {OPEN, open_ops}, {SHUT, more_shut_ops}};
constexpr state_handle<door, door_state, door_event> handle{entries, report};

int raise(door& d, door_event event) {
  return state_proc_event(handle, event, d.state, d);
}

TEST(StateMachine, TheFirstRowForAStateAndEventDecides) {
  const struct {
    door_event event;
    int result;
    door_state state;
    const char* log;
  } cases[] = {
      {push, 0, OPEN, "accept in 0;now 1;"},
      {knock, 0, SHUT, "accept in 0;now 0;"},
      {kick, -1, SHUT, "refuse;"},
      {paint, -1, SHUT, ""},
      {slam, 0, BROKEN, "accept in 0;now 1;now 2;"},  // The outer event has the last word.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    door d;
    EXPECT_EQ(raise(d, c.event), c.result);
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.log, c.log);
  }
}

}  // namespace
}  // namespace fxsipd
