#include "line/commands.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "ua/messaging.h"
#include "ua/phone.h"

namespace fxsipd {
namespace {

// What follows a command word and the one character that separates it.
std::string_view argument(std::string_view rest) {
  return rest.substr(std::min<size_t>(1, rest.size()));
}

// The line process ends these with one character that is not part of the value.
std::optional<std::string> terminated_argument(std::string_view rest) {
  if (argument(rest).empty()) return std::nullopt;
  return std::string(rest.substr(1, rest.size() - 2));
}

// An action is given what follows its prefix.

template <line_event Event>
void raise_event(line& l, std::string_view /*rest*/) {
  line_change_state(l, Event);
}

template <line_event Event>
void raise_with_slot(line& l, std::string_view rest) {
  l.i_slot = !rest.empty() && rest.front() >= '1' && rest.front() <= '4' ? rest.front() - '0' : 0;
  line_change_state(l, Event);
}

void ignore(line& /*l*/, std::string_view /*rest*/) {}

void fax_tone(line& l, std::string_view /*rest*/) {
  if (l.i_t38) line_change_state(l, lue_t38);
}

void process_dispatch(line& l, std::string_view rest) {
  constexpr line_event events[] = {dispatching_keep_hold, dispatching_keep_reject,
                                   dispatching_keep_wait, dispatching_drop_answer,
                                   dispatching_hold_answer};
  const int number = to_int(argument(rest));
  if (gi_dispatch != 0 && number >= 1 && number <= std::ssize(events)) {
    line_change_state(l, events[number - 1]);
  }
}

void send_message(line& l, std::string_view rest) {
  alias_message(l, argument(rest));
}
void send_receipt(line& l, std::string_view rest) {
  alias_notify(l, argument(rest));
}
void set_caller_name(line& l, std::string_view rest) {
  l.s_rpid = terminated_argument(rest);
}

void set_caller_number(line& l, std::string_view rest) {
  phone_of(l).gs_dial_digits = terminated_argument(rest).value_or("");
}

void set_debug(line& /*l*/, std::string_view /*rest*/) {
  gi_mdebug_p = true;
}

struct command {
  std::string_view prefix;
  void (*action)(line&, std::string_view rest);
};

// The first whose prefix begins the text decides.
constexpr command commands[] = {
    {"hd", raise_event<lue_hook_on>},
    {"hu", raise_event<lue_hook_off>},
    {"hf", raise_with_slot<lue_hook_flash>},
    {"ssack", ignore},
    {":hold", raise_event<lue_hold>},
    {":transfer", raise_event<lue_transfer>},
    {":conf", raise_event<lue_local_conf>},
    {":logout", raise_event<lue_logout>},
    {":login", raise_event<lue_login>},
    {":btransfer", raise_event<lue_blind_transfer>},
    {":retrieve", raise_with_slot<lue_retrieve>},
    {"ced", fax_tone},
    {"DISPATCH", process_dispatch},
    {"MSG", send_message},
    {"NTF", send_receipt},
    {"DND", raise_event<lue_dnd>},
    {"RPID", set_caller_name},
    {"HWF", raise_event<lue_hw_fail>},
    {"HW", raise_event<lue_hw_ok>},
    {"mdebug", set_debug},
    {"PNUM", set_caller_number},
};

}  // namespace

void line_process_command(line& l, std::string_view received) {
  std::string text(take_until(received, '\0'));
  if (!text.starts_with("MSG")) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  }
  if (text.empty()) return;
  LOG_FMT("receive ui: %s", text.c_str());

  for (const command& known : commands) {
    if (text.starts_with(known.prefix)) {
      known.action(l, std::string_view(text).substr(known.prefix.size()));
      return;
    }
  }
  l.s_input = std::move(text);
  line_change_state(l, lue_input);
}

}  // namespace fxsipd
