/*
 * Drives one telephone and its media gateway from the outside and compares what they show with
 * what a test expects. Texts arrive through `collect`, which appends them to `received_`, and
 * leave through `take`, which empties it. The text expectations are built on `take`, so each one
 * consumes what it has looked at. Reading texts, media or line state settles the rig first, so
 * that the answer reflects finished work.
 */
#include "support/rig_phone.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/app.h"
#include "core/text.h"
#include "sim/process.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

bool fits(std::string_view pattern, std::string_view text) {
  if (!pattern.ends_with("...")) return text == pattern;
  return text.starts_with(pattern.substr(0, pattern.size() - 3));
}

std::string describe(const mgsim_session& session) {
  if (session.channels.empty()) return "no channel";
  // Indexed by the channel's numeric mode, so 2 gives "conference"; `at` throws for a mode without
  // an entry.
  constexpr std::array modes = {"off", "on", "conference"};
  const mgsim_channel& channel = session.channels.front();
  std::string text = modes.at(channel.mode);
  if (channel.info.fmt) text += " " + channel.info.fmt->name;
  if (channel.info.remote_rtp) text += " " + endpoint_text(*channel.info.remote_rtp);
  return text;
}

}  // namespace

// Index 2 gets "/tmp/mg2" and RTP ports from 10200, but is named "phone 3".
rig_phone::rig_phone(rig& owner, int index)
    : gateway("/tmp/mg" + std::to_string(index),
              {.first_rtp_port = static_cast<uint16_t>(10000 + 100 * index)}),
      name("phone " + std::to_string(index + 1)),
      rig_(owner),
      index_(index) {
  restart_ui();
}

void rig_phone::restart_ui() {
  const std::string index = std::to_string(index_);
  ui.emplace("/tmp/.vorta" + index, "/tmp/.vorta_cli" + index);
}

rig_phone& rig_phone::send(std::string_view command) {
  post(command);
  rig_.settle();
  return *this;
}

void rig_phone::post(std::string_view command) {
  rig_.note(name, "sends " + quoted_list({std::string(command)}));
  if (!ui || !ui->send(command)) rig_.fail({}, name + " cannot reach the daemon");
}

bool rig_phone::collect() {
  const texts came = ui && reading ? ui->receive_all() : texts();
  if (came.empty()) return false;
  rig_.note(name, "gets  " + quoted_list(came));
  received_.insert(received_.end(), came.begin(), came.end());
  return true;
}

texts rig_phone::take() {
  rig_.settle();
  return std::exchange(received_, {});
}

void rig_phone::compare(std::string_view what, const texts& expected, const texts& got,
                        place where) {
  // The form with both end iterators also fails when the lengths differ.
  if (std::equal(expected.begin(), expected.end(), got.begin(), got.end(), fits)) return;
  rig_.fail(where, concat({name, what, "\n  expected ", quoted_list(expected), "\n  but got  ",
                           quoted_list(got)}));
}

void rig_phone::expect(const texts& exactly, place where) {
  compare("", exactly, take(), where);
}

void rig_phone::expect_among(const texts& in_order, place where) {
  const texts got = take();
  auto next = in_order.begin();
  for (const std::string& text : got) {
    // One pass is enough: {"a", "b"} is met by a, x, b but not by b, a. Each received text uses up
    // one pattern at most.
    if (next != in_order.end() && fits(*next, text)) ++next;
  }
  if (next != in_order.end()) compare(", among other texts,", in_order, got, where);
}

texts rig_phone::media() {
  rig_.settle();
  texts sessions;
  for (const mgsim_session& session : gateway.sessions()) sessions.push_back(describe(session));
  return sessions;
}

void rig_phone::expect_media(const texts& exactly, place where) {
  compare("'s gateway", exactly, media(), where);
}

mgsim_channel rig_phone::channel(size_t session, place where) {
  // Comes before the sessions are read, because `media` settles the rig.
  const texts described = media();
  const auto sessions = gateway.sessions();
  if (session >= sessions.size() || sessions[session].channels.empty()) {
    rig_.fail_fatally(where, name + "'s gateway has no such channel: " + quoted_list(described));
  }
  return sessions[session].channels.front();
}

line& rig_phone::daemon_line() {
  for (group& g : rig_.daemon().phone.groups) {
    for (line& l : g.lines) {
      // Line ids count from 1, the rig's indexes from 0.
      if (l.i_id == index_ + 1) return l;
    }
  }
  rig_.fail_fatally({}, "the daemon has no line for " + name);
}

line_state rig_phone::state() {
  rig_.settle();
  return daemon_line().i_state;
}

}  // namespace fxsipd
