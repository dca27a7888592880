#include "media/mg_map.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"

namespace fxsipd {

std::array<mg_item, 5> mg_map = {{
    // sdp_name, mg_name, pt, frame_bytes, frames_per_packet, frame_ms
    {"PCMU/8000", "ulaw", 0, 8, 0, 1},
    {"GSM/8000", "gsm", 3, 33, 0, 20},
    {"G723/8000", "g723", 4, 24, 0, 30},
    {"PCMA/8000", "alaw", 8, 8, 0, 1},
    {"G729/8000", "g729", 18, 10, 0, 10},
}};

namespace {

template <class Match>
mg_item* find_mg_item(Match match) {
  const auto at = std::find_if(mg_map.begin(), mg_map.end(), match);
  return at == mg_map.end() ? nullptr : &*at;
}

}  // namespace

mg_item* find_mg_item_by_sdp(std::string_view encoding_name) {
  return find_mg_item(
      [&](const mg_item& row) { return istarts_with(encoding_name, row.sdp_name); });
}

mg_item* find_mg_item_by_mg(std::string_view codec_name) {
  return find_mg_item([&](const mg_item& row) { return codec_name.starts_with(row.mg_name); });
}

mg_item* find_mg_item_by_pt(int pt) {
  return find_mg_item([&](const mg_item& row) { return row.pt == pt; });
}

void mg_map_reset() {
  for (mg_item& row : mg_map) row.i_offered = false;
}

const mg_item* mg_map_offer(std::string_view codec_name) {
  mg_item* row = find_mg_item_by_mg(codec_name);
  if (row == nullptr || row->i_offered) return nullptr;
  row->s_offered = codec_name;
  row->i_offered = true;
  return row;
}

void mg_map_print() {
  for (const mg_item& row : mg_map) {
    LOG_FMT("%.*s\t%.*s\t%s\t%d", LOG_VIEW(row.sdp_name), LOG_VIEW(row.mg_name),
            row.s_offered.c_str(), row.i_offered);
  }
}

}  // namespace fxsipd
