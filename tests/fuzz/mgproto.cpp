// Whatever the media gateway may send: each decoder alone, and a session reading it as replies. The
// same bytes also serve as a codec preference and as a gateway address.
#include <sys/socket.h>

#include <cstdlib>

#include "core/text.h"
#include "media/codec_preference.h"
#include "media/mgcli.h"
#include "media/mgconn.h"

namespace fxsipd {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// A decoder stays within its input, and what it gives survives being written and read again.
template <class T>
void check_decoder(std::span<const uint8_t> input, int (*decode)(std::span<const uint8_t>, T&),
                   int (*encode)(const T&, std::span<uint8_t>)) {
  T record;
  const int used = decode(input, record);
  if (used < 0) return;
  require(static_cast<size_t>(used) <= input.size());

  std::vector<uint8_t> first(static_cast<size_t>(used));
  const int size = encode(record, first);
  if (size < 0) return;  // A format without a name can be read but not written.
  first.resize(static_cast<size_t>(size));
  std::vector<uint8_t> second(first.size());
  require(decode(first, record) == size && encode(record, second) == size && first == second);
}

void check_session(std::span<const uint8_t> replies) {
  int pair[2];
  require(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  const unique_fd gateway(pair[0]);
  const mgcli client;
  mgcli_session_handle handle;
  handle.session =
      std::make_shared<mgcli_session>(mgcli_session{.fd = unique_fd(pair[1]), .client = &client});
  ::send(gateway.get(), replies.data(), replies.size(), MSG_DONTWAIT);
  ::shutdown(gateway.get(), SHUT_WR);

  const int opened = mgcli_open_channel(handle, {.id = 1});
  require(handle.session->info.channels.size() == (opened < 0 ? 0 : 1));
  const auto channel = static_cast<uint32_t>(opened);
  mgcli_set_channel_info(handle, channel, {.id = channel});
  mgcli_set_channel_enable(handle, channel, MG_CHANNEL_ON);
  if (mgcli_close_channel(handle, channel) == 0) require(handle.session->info.channels.empty());
}

}  // namespace
}  // namespace fxsipd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fxsipd;
  const std::span input(data, size);
  check_decoder(input, decode_media_fmt, encode_media_fmt);
  check_decoder(input, decode_channel_info, encode_channel_info);
  check_decoder(input, decode_device_info, encode_device_info);
  check_decoder(input, decode_media_gateway_info, encode_media_gateway_info);
  check_session(input);

  const auto preference = [&](const std::string&) { return std::string(text_of(input)); };
  require(build_mg_info(0, "mg", preference).fmts.size() <= 7);
  mgcli_parse_address(text_of(input));
  return 0;
}
