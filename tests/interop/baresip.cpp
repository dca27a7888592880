#include "interop/baresip.h"

#include <sys/stat.h>

#include <array>
#include <fstream>

#include "core/text.h"
#include "interop/kamailio.h"
#include "support/loopback.h"

namespace fxsipd {
namespace {

// Gives the folder that it is in.
std::string write_configuration(const party& user, const std::string& control_address) {
  std::string folder = "/tmp/baresip" + user.number;
  mkdir(folder.c_str(), 0700);
  std::ofstream config(folder + "/config");
  config << "net_interface 127.0.0.1\n"
         << "sip_listen 127.0.0.1:" << user.sip_port << "\n"
         << "rtp_ports " << user.first_rtp_port << "-" << user.first_rtp_port + party::RTP_PORTS - 2
         << "\nctrl_tcp_listen " << control_address << "\n"
         << "audio_player aubridge,ear\n"
         << "audio_source aubridge,mouth\n"
         << "audio_alert aubridge,bell\n"
         << "module_path /usr/lib/baresip/modules\n"
         << "module g711.so\n"
         << "module aubridge.so\n"
         << "module_app account.so\n"
         << "module_app menu.so\n"
         << "module_app ctrl_tcp.so\n";
  std::ofstream(folder + "/accounts")
      << "\"Far " << user.number << "\" <sip:" << user.number << "@" << kamailio::ADDRESS
      << ">;auth_pass=" << user.password << ";regint=600\n";
  return folder;
}

}  // namespace

baresip::baresip(int its_number) : party(its_number) {
  const std::string control_address = "127.0.0.1:" + std::to_string(4000 + its_number);
  process_.emplace(texts{"baresip", "-f", write_configuration(*this, control_address)});

  const socket_address control(loopback::endpoint(control_address));
  const auto connected = [&] {
    control_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return connect(control_.get(), control.get(), control.size()) == 0;
  };
  // Not by its event, which may come before the connection does.
  const auto registered = [&] { return contains(command("reginfo"), "OK"); };
  if (!eventually(connected) || !eventually(registered)) {
    give_up({}, "baresip does not register:\n" + output());
  }
}

std::string baresip::command(const std::string& name, const std::string& parameters, place where) {
  const std::string json = R"({"command":")" + name + R"(","params":")" + parameters + R"("})";
  const std::string netstring = std::to_string(json.size()) + ":" + json + ",";
  send(control_.get(), netstring.data(), netstring.size(), MSG_NOSIGNAL);
  const std::string response = await(R"("response":true)", next_response_).value_or("nothing");
  if (!contains(response, R"("ok":true)")) give_up(where, json + " is answered by " + response);
  return response;
}

void baresip::expect(const std::string& type, const texts& pieces, place where) {
  const auto event = await(R"("type":")" + type + '"', next_event_);
  if (!event) give_up(where, "baresip " + number + " did not report " + type);
  for (const std::string& piece : pieces) {
    if (!contains(*event, piece)) give_up(where, "there is no " + piece + " in " + *event);
  }
}

void baresip::expect_answer(place where) {
  if (!await(R"("param":"answer")", next_event_)) give_up(where, "baresip got no SDP answer");
}

void baresip::expect_audio(const std::string& piece, place where) {
  std::string account;
  if (!eventually([&] { return contains(account = command("audio_debug", "", where), piece); })) {
    give_up(where, "there is no " + piece + " in " + account);
  }
}

void baresip::expect_audio_to(const party& other, place where) {
  expect_audio("dir=sendrecv", where);
  // The port without its last two digits.
  expect_audio("remote: 127.0.0.1:" + std::to_string(other.first_rtp_port / RTP_PORTS), where);
}

std::string baresip::output() const {
  std::string all = process_->output();
  for (const std::string& message : messages_) {
    if (contains(message, R"("event":true)")) all += message + "\n";
  }
  return all;
}

// Each message is a netstring: its length, a colon, the text and a comma.
void baresip::receive() {
  std::array<char, 4096> block{};
  for (ssize_t size = 0;
       (size = recv(control_.get(), block.data(), block.size(), MSG_DONTWAIT)) > 0;) {
    input_.append(block.data(), static_cast<size_t>(size));
  }
  for (;;) {
    std::string_view rest = input_;
    const auto size = static_cast<size_t>(to_int(take_until(rest, ':')));
    if (rest.size() <= size) return;
    messages_.emplace_back(rest.substr(0, size));
    input_ = std::string(rest.substr(size + 1));
  }
}

std::optional<std::string> baresip::await(const std::string& piece, size_t& next) {
  const bool found = eventually([&] {
    receive();
    while (next < messages_.size()) {
      if (contains(messages_[next++], piece)) return true;
    }
    return false;
  });
  return found ? std::optional(messages_[next - 1]) : std::nullopt;
}

}  // namespace fxsipd
