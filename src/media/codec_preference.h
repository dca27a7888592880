// The codecs that an account may use, in the order its configuration prefers them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "media/mgproto.h"

namespace fxsipd {

// The value of a configuration key; nothing when it is not given.
using config_lookup = std::function<std::optional<std::string>(const std::string& key)>;

// An "audio" device with the codecs that "P<account>_AUDIO_CODEC_PREFERENCE" names, or with every
// known codec when that key is not given.
device_info build_mg_info(int account, std::string_view device_name, const config_lookup& getcfg);

}  // namespace fxsipd
