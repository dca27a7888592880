// The codec map: SDP encoding names and static payload types (RFC 3551 section 6) against the
// gateway's codec names and frame sizes. It is one table for the whole process, and it remembers
// under which exact name each codec was last offered.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace fxsipd {

struct mg_item {
  std::string_view sdp_name;
  std::string_view mg_name;  // A prefix of the gateway's names for the codec.
  int pt;
  int frame_bytes;
  int frames_per_packet;
  int frame_ms;
  std::string s_offered;   // The name that channel requests carry; empty until first offered.
  bool i_offered = false;  // Offered since the last `mg_map_reset`.
};

extern std::array<mg_item, 5> mg_map;

// The first row whose name begins the text (an SDP name in any letter case), or null.
mg_item* find_mg_item_by_sdp(std::string_view encoding_name);
mg_item* find_mg_item_by_mg(std::string_view codec_name);
mg_item* find_mg_item_by_pt(int pt);

// Starts a new codec set: no row counts as offered, and each keeps its `s_offered`.
void mg_map_reset();

// Marks the codec's row as offered under this name and returns it. Null when the codec is unknown
// or its row is already offered, so that a codec set holds each codec once.
const mg_item* mg_map_offer(std::string_view codec_name);

void mg_map_print();

}  // namespace fxsipd
