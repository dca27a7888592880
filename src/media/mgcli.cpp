#include "media/mgcli.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "core/log.h"
#include "core/text.h"
#include "media/mgconn.h"
#include "media/wire.h"

// A macro, so that the line names the operation that failed.
#define FAILED(result) (LOG_MSG("FUNCTION FAILED"), result)

namespace fxsipd {
namespace {

constexpr size_t PACKET_ROOM = 256;
constexpr size_t GREETING_ROOM = 1024;

// One request, built in `request`, and its reply.
class exchange {
  std::array<uint8_t, PACKET_ROOM> request_bytes_{};
  std::array<uint8_t, GREETING_ROOM> reply_bytes_{};
  mg_msg_type type_;

 public:
  explicit exchange(mg_msg_type type) : type_(type) { request.u8(type); }
  exchange(const exchange&) = delete;
  exchange& operator=(const exchange&) = delete;

  // True when the gateway carried the request out. One that did not fit its packet is not sent.
  bool run(const unique_fd& fd) {
    if (!request.ok()) return false;
    log_flush();  // A gateway that hangs holds the daemon; the log shows up to there.
    send_failed = mgcli_send_packet(fd.get(), request.done()) < 0;
    if (send_failed) return false;

    const auto room =
        std::span(reply_bytes_).first(type_ == MG_MSG_HELLO ? GREETING_ROOM : PACKET_ROOM);
    const int size = mgcli_recv_packet(fd.get(), room);
    if (size <= 0) return false;
    reply = wire_reader(room.first(static_cast<size_t>(size)));
    const uint8_t type = reply.u8();
    if (type == type_ + 1) return true;

    error_type = type;
    std::string_view text = text_of(reply.rest());
    text = take_until(text, '\0');
    LOG_ERR("%.*s", LOG_VIEW(text));
    return false;
  }

  // The description that ends the reply.
  std::optional<channel_info> reply_channel() const {
    channel_info info;
    if (!reply.ok() || decode_channel_info(reply.rest(), info) < 0) return std::nullopt;
    return info;
  }

  wire_writer request{request_bytes_};
  wire_reader reply{{}};  // Stands behind the type.
  bool send_failed = false;
  std::optional<uint8_t> error_type;
};

void log_gateway(const media_gateway_info& gateway) {
  LOG_FMT("type: %s", gateway.name.c_str());
  LOG_FMT("ndev: %d", static_cast<int>(gateway.devices.size()));
  for (const device_info& device : gateway.devices) {
    LOG_FMT("#1: %s", device.name.c_str());
    int index = 0;
    for (const media_fmt& fmt : device.fmts) LOG_FMT("%d.%s", index++, fmt.name.c_str());
  }
}

channel_info* find_channel(mgcli_session& session, uint32_t id) {
  for (channel_info& channel : session.info.channels) {
    if (channel.id == id) return &channel;
  }
  return nullptr;
}

int channel_count(const mgcli_session& session) {
  return static_cast<int>(session.info.channels.size());
}

void end_session(mgcli_session& session) {
  session.fd.reset();
  session.client = nullptr;
  for (auto& channels = session.info.channels; !channels.empty(); channels.pop_back()) {
    LOG_MSG("mgcli close session");
  }
}

}  // namespace

mgcli::~mgcli() {
  mgcli_release(*this);
}

std::unique_ptr<mgcli> create_mgcli(std::string_view address) {
  auto client = std::make_unique<mgcli>();
  if (mgcli_init(*client, address) != 0) return FAILED(nullptr);
  return client;
}

int mgcli_init(mgcli& client, std::string_view address) {
  LOG_FMT("mg_addr: %.*s", LOG_VIEW(address));
  unique_fd fd = mgcli_connect(address);
  if (!fd) return FAILED(-1);
  LOG_FMT("mg_addr: %.*s  socket=%d \n", LOG_VIEW(address), fd.get());

  exchange hello(MG_MSG_HELLO);
  if (!hello.run(fd)) return -1;
  media_gateway_info gateway;
  if (decode_media_gateway_info(hello.reply.rest(), gateway) < 0) return FAILED(-1);
  log_gateway(gateway);

  client.fd = std::move(fd);
  client.s_addr = address;
  client.gw_info = std::move(gateway);
  return 0;
}

void mgcli_release(mgcli& client) {
  for (auto& slot : client.sessions) {
    if (const auto session = slot.lock()) end_session(*session);
    slot.reset();
  }
  client.fd.reset();
  client.s_addr.clear();
  client.gw_info = {};
}

mgcli_session_handle mgcli_create_session(mgcli& client) {
  const auto slot = std::find_if(client.sessions.begin(), client.sessions.end(),
                                 [](const auto& session) { return session.expired(); });
  if (slot == client.sessions.end()) return FAILED(mgcli_session_handle());
  unique_fd fd = mgcli_connect(client.s_addr);
  if (!fd) return FAILED(mgcli_session_handle());

  mgcli_session_handle handle;
  handle.session = std::make_shared<mgcli_session>(
      mgcli_session{.fd = std::move(fd),
                    .info = {.session_id = static_cast<int>(slot - client.sessions.begin())},
                    .client = &client});
  *slot = handle.session;
  LOG_FMT("ses_id=%d", handle.id());
  return handle;
}

int mgcli_close_session(mgcli_session_handle& handle) {
  LOG_FMT("ses_id=%d", handle.id());
  const mgcli_session_handle closing = std::move(handle);
  if (!closing) return FAILED(-1);
  end_session(*closing.session);
  return 0;
}

mgcli_session* mgcli_get_session(const mgcli_session_handle& handle) {
  if (!handle) return FAILED(nullptr);
  LOG_FMT("session: %d channels: %d", handle.id(), channel_count(*handle.session));
  return handle.session.get();
}

const mgcli_session_info* mgcli_get_session_info(const mgcli_session_handle& handle) {
  const mgcli_session* session = mgcli_get_session(handle);
  return session == nullptr ? nullptr : &session->info;
}

const channel_info* mgcli_get_channel_info(const mgcli_session_handle& handle, uint32_t channel) {
  if (!handle) return FAILED(nullptr);
  return find_channel(*handle.session, channel);
}

int mgcli_open_channel(mgcli_session_handle& handle, const channel_info& info) {
  if (!handle || handle.session->info.channels.size() >= MGCLI_MAX_CHANNELS) return FAILED(-1);
  mgcli_session& session = *handle.session;
  LOG_FMT("MELQ_CHECKPOINT: channel id: %d", static_cast<int>(info.id));

  exchange open(MG_MSG_OPEN_CHANNEL);
  open.request.advance(encode_channel_info(info, open.request.rest()));
  if (!open.run(session.fd)) {
    if (open.error_type) LOG_FMT("%d", *open.error_type);
    return FAILED(-1);
  }
  auto opened = open.reply_channel();
  if (!opened || opened->id > INT_MAX) {  // A larger id would read as a failure, yet be stored.
    LOG_CHECKPOINT();
    return -1;
  }
  session.info.channels.push_back(std::move(*opened));
  LOG_FMT("channels in session(%d): %d", handle.id(), channel_count(session));
  return static_cast<int>(session.info.channels.back().id);
}

int mgcli_close_channel(mgcli_session_handle& handle, uint32_t channel) {
  if (!handle) return FAILED(-1);
  const channel_info* stored = find_channel(*handle.session, channel);
  if (stored == nullptr) return -1;

  exchange close(MG_MSG_CLOSE_CHANNEL);
  close.request.u32(channel);
  if (!close.run(handle.session->fd)) return FAILED(-1);
  LOG_FMT("channel_id: %d", static_cast<int>(channel));
  auto& channels = handle.session->info.channels;
  channels.erase(channels.begin() + (stored - channels.data()));
  return 0;
}

int mgcli_set_channel_info(mgcli_session_handle& handle, uint32_t channel,
                           const channel_info& info) {
  channel_info* stored = handle ? find_channel(*handle.session, channel) : nullptr;
  if (stored == nullptr) return FAILED(-1);

  exchange set(MG_MSG_SET_CHANNEL_INFO);
  set.request.u32(channel);
  set.request.advance(encode_channel_info(info, set.request.rest()));
  if (!set.run(handle.session->fd)) return FAILED(-1);
  set.reply.take(sizeof channel);
  auto applied = set.reply_channel();
  if (!applied) return FAILED(-1);
  *stored = std::move(*applied);
  return 0;
}

int mgcli_set_channel_enable(mgcli_session_handle& handle, uint32_t channel, mg_channel_mode mode) {
  if (!handle) return FAILED(-1);
  exchange enable(MG_MSG_SET_CHANNEL_ENABLE);
  enable.request.u32(channel);
  enable.request.u8(mode);
  return enable.run(handle.session->fd) ? 0 : FAILED(-1);
}

int mgcli_send_event(mgcli_session_handle& handle, const mgcli_event& event) {
  if (!handle) return FAILED(-1);
  exchange send(MG_MSG_SEND_EVENT);
  send.request.u8(event.type);
  send.request.u32(event.channel);
  send.request.u16(event.data.size());
  send.request.bytes(event.data);
  if (send.run(handle.session->fd)) return 0;
  if (send.send_failed) LOG_FMT("sock=%d", handle.session->client->fd.get());
  return FAILED(-1);
}

int mgcli_set_session_attr(mgcli_session_handle& handle, std::string_view name,
                           std::string_view value) {
  LOG_FMT("name=%.*s value=%.*s", LOG_VIEW(name), LOG_VIEW(value));
  const mgcli_session* session = mgcli_get_session(handle);
  if (session == nullptr) return FAILED(-1);

  exchange set(MG_MSG_SET_SESSION_ATTR);
  for (const std::string_view text : {name, value}) {
    set.request.u8(text.size());
    set.request.bytes(bytes_of(text));
  }
  if (set.run(session->fd)) return 0;
  LOG_CHECKPOINT();
  return -1;
}

}  // namespace fxsipd
