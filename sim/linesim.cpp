/*
 * Exchanges datagrams with the daemon over one socket, bound at construction. With a fixed daemon
 * address every command goes there. Without one, each successful receive records the sender and
 * the next send goes to it, so such a line has to receive a text before it has anyone to address.
 */
#include "sim/linesim.h"

#include <sys/un.h>

#include "sim/process.h"

namespace fxsipd {
namespace {

socket_address parse_address(std::string_view text) {
  if (const auto inet = parse_sockaddr_in(text)) return *inet;
  return socket_address::local(text).value_or(socket_address());
}

// Empty for a sender that has not bound a path.
socket_address sender_address(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(from);
  return socket_address::local(reinterpret_cast<const sockaddr_un&>(from).sun_path)
      .value_or(socket_address());
}

}  // namespace

linesim::linesim(std::string_view address, std::string_view daemon_address)
    : daemon_(parse_address(daemon_address)), follow_sender_(daemon_address.empty()) {
  const socket_address own = parse_address(address);
  fd_ = bind_socket(own, SOCK_DGRAM);
  // Kept only after a successful bind, so the destructor never unlinks a path that this object did
  // not bind.
  if (fd_) path_ = socket_path(own);
}

linesim::~linesim() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool linesim::send(std::string_view command) {
  return ::sendto(fd(), command.data(), command.size(), MSG_NOSIGNAL, daemon_.get(),
                  daemon_.size()) >= 0;
}

std::optional<std::string> linesim::receive_raw() {
  // Peeking with no buffer and MSG_TRUNC gives the datagram's full length and leaves it queued, so
  // the string below fits it exactly.
  const ssize_t size = ::recv(fd(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
  if (size < 0) return std::nullopt;

  std::string datagram(static_cast<size_t>(size), '\0');
  sockaddr_storage from{};
  socklen_t from_size = sizeof from;
  if (::recvfrom(fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 &from_size) < 0) {
    return std::nullopt;
  }
  if (follow_sender_) daemon_ = sender_address(from);
  return datagram;
}

std::optional<std::string> linesim::receive() {
  auto text = receive_raw();
  if (text && text->ends_with('\0')) text->pop_back();
  return text;
}

std::vector<std::string> linesim::receive_all() {
  std::vector<std::string> texts;
  while (auto text = receive()) texts.push_back(std::move(*text));
  return texts;
}

}  // namespace fxsipd
