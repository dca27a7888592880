// A line's client of the media gateway. A request is one packet answered by one packet, and blocks
// until the answer is there (docs/gateway-protocol.md). A failed request gives -1 and leaves the
// stored channels as they were.
//
// The line owns the client. A call owns its session, a connection of its own, through an
// `mgcli_session_handle`. Either may go first: releasing the client closes its sessions, and
// requests on their handles then fail.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "media/mgproto.h"

namespace fxsipd {

inline constexpr size_t MGCLI_MAX_SESSIONS = 16;
inline constexpr size_t MGCLI_MAX_CHANNELS = 16;

struct mgcli_session_info {
  int session_id = -1;                 // The slot in the client.
  std::vector<channel_info> channels;  // As the gateway last described them.
};

struct mgcli;

struct mgcli_session {
  unique_fd fd;  // Closed once the client is released.
  mgcli_session_info info;
  const mgcli* client = nullptr;  // Set for as long as `fd` is open.
};

// Move-only. The session is closed when its handle is destroyed or assigned to.
struct mgcli_session_handle {
  mgcli_session_handle() = default;
  mgcli_session_handle(mgcli_session_handle&&) = default;
  mgcli_session_handle& operator=(mgcli_session_handle&&) = default;

  // False when it was never opened, has been closed, or its client has been released.
  explicit operator bool() const { return session && session->fd; }
  int id() const { return *this ? session->info.session_id : -1; }

  std::shared_ptr<mgcli_session> session;  // The only owner; the client just watches.
};

struct mgcli {
  mgcli() = default;
  mgcli(const mgcli&) = delete;
  mgcli& operator=(const mgcli&) = delete;
  ~mgcli();  // Releases it.

  unique_fd fd;  // The control connection, which carried the greeting.
  std::string s_addr;
  media_gateway_info gw_info;
  std::array<std::weak_ptr<mgcli_session>, MGCLI_MAX_SESSIONS> sessions;
};

struct mgcli_event {
  uint8_t type = MG_EVENT_DTMF;
  uint32_t channel = 0;
  std::vector<uint8_t> data;  // For DTMF: the payload type, then the key's character.

  bool operator==(const mgcli_event&) const = default;
};

// Connects and greets; null on failure. `address` is "unix:PATH", "tcp:A.B.C.D[:PORT]", or either
// without its prefix when a '/' tells which.
std::unique_ptr<mgcli> create_mgcli(std::string_view address);
int mgcli_init(mgcli& client, std::string_view address);

// Closes every session and the control connection.
void mgcli_release(mgcli& client);

inline const media_gateway_info& mgcli_getinfo(const mgcli& client) {
  return client.gw_info;
}

// The handle is not open when every slot is taken or the gateway cannot be reached.
mgcli_session_handle mgcli_create_session(mgcli& client);

// Leaves the handle empty; -1 when it was not open.
int mgcli_close_session(mgcli_session_handle& handle);

// These three make no request. Null when the handle is not open or there is no such channel; the
// result is good until the next operation on the session.
mgcli_session* mgcli_get_session(const mgcli_session_handle& handle);
const mgcli_session_info* mgcli_get_session_info(const mgcli_session_handle& handle);
const channel_info* mgcli_get_channel_info(const mgcli_session_handle& handle, uint32_t channel);

// The id that the gateway gave the channel, or -1.
int mgcli_open_channel(mgcli_session_handle& handle, const channel_info& info);

// 0 or -1.
int mgcli_close_channel(mgcli_session_handle& handle, uint32_t channel);
int mgcli_set_channel_info(mgcli_session_handle& handle, uint32_t channel,
                           const channel_info& info);
int mgcli_set_channel_enable(mgcli_session_handle& handle, uint32_t channel, mg_channel_mode mode);
int mgcli_send_event(mgcli_session_handle& handle, const mgcli_event& event);
int mgcli_set_session_attr(mgcli_session_handle& handle, std::string_view name,
                           std::string_view value);

}  // namespace fxsipd
