// One line's neighbours in the rig, which owns them: the telephone and the media gateway.
#pragma once

#include <optional>

#include "line/line_state.h"
#include "sim/linesim.h"
#include "sim/mgsim.h"
#include "support/place.h"
#include "support/sip_text.h"

namespace fxsipd {

struct line;
class rig;

class rig_phone {
 public:
  rig_phone(rig& owner, int index);

  // The telephone. Texts gather until they are taken, and every expectation takes them all. An
  // expected text that ends in "..." stands for any that begins that way.

  rig_phone& send(std::string_view command);
  void post(std::string_view command);  // Without running the daemon, so that two things cross.

  texts take();
  void expect(const texts& exactly, place where = {});
  void expect_among(const texts& in_order, place where = {});
  void expect_nothing(place where = {}) { expect({}, where); }

  // The line process can stop reading, go away (reset `ui`) and come back.
  bool reading = true;
  std::optional<linesim> ui;
  void restart_ui();

  // The gateway. After stopping or starting it, `settle` or `advance` lets the daemon notice.

  mgsim gateway;

  // One text for each session, oldest first: mode, codec and remote address, as far as they are
  // set. Such as "on ulaw 127.0.0.2:20000", "conference alaw 127.0.0.2:20002" or "off".
  texts media();
  void expect_media(const texts& exactly, place where = {});
  mgsim_channel channel(size_t session = 0, place where = {});

  // The daemon's own view, for what does not show from outside. The line needs "line/line.h".
  line& daemon_line();
  line_state state();

  const std::string name;
  bool collect();  // For the rig: takes in what has come; false when that is nothing.

 private:
  void compare(std::string_view what, const texts& expected, const texts& got, place where);

  rig& rig_;
  const int index_;
  texts received_;
};

}  // namespace fxsipd
