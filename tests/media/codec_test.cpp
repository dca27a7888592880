/*
 * Checks how a device's codecs are chosen from its configuration key, how codec rows are looked up
 * and offered, and how a key press becomes RFC 2833 payloads. The codec map remembers in shared
 * state what was offered, so the test that offers codecs directly starts each set with
 * mg_map_reset. The payload test calls the same event repeatedly, because the event itself carries
 * the progress from one payload to the next.
 */
#include <gtest/gtest.h>

#include "media/codec_preference.h"
#include "media/fixtures.h"
#include "media/mg_map.h"
#include "media/rfc2833.h"

namespace fxsipd {
namespace {

TEST(codec_preference, selects_and_orders_the_codecs) {
  // No key gives the full list and an empty one gives no codec. Commas, colons and blanks separate
  // names, and a repeat is dropped. Names after a semicolon or a doubled comma are not selected.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "ulaw alaw g7231 g729 g729a g729ab gsm "},
      {"", ""},
      {"g729, ulaw:gsm g729", "g729 ulaw gsm "},
      {" \tg729ab , g729a\n", "g729ab g729a "},
      {"G729,g72,!ulaw,x_gsm,x-gsm,alaw", "alaw "},
      {"ulaw;alaw", "ulaw "},
      {"ulaw,,alaw", "ulaw "},
      {std::string(5000, 'u') + "ulaw,gsm", "gsm "},
  };
  for (const auto& c : cases) {
    // Any other key answers alaw, so a lookup under the wrong key would show in the result.
    const device_info device = build_mg_info(12, "mg", [&](const std::string& key) {
      return key == "P12_AUDIO_CODEC_PREFERENCE" ? c.first : "alaw";
    });
    std::string names;
    for (const media_fmt& fmt : device.fmts) names += fmt.name + " ";
    EXPECT_EQ(names, c.second) << c.first.value_or("not given");
    EXPECT_EQ(device.kind, "audio");
  }
}

int pt_of(const mg_item* row) {
  return row == nullptr ? -1 : row->pt;
}

TEST(mg_map, finds_rows_by_prefix) {
  EXPECT_EQ(pt_of(find_mg_item_by_sdp("pcmu/8000/1")), 0);
  EXPECT_EQ(pt_of(find_mg_item_by_sdp("PCMU/16000")), -1);
  // The row's name must be a prefix of the text, not the reverse, so PCMU without its rate finds
  // nothing.
  EXPECT_EQ(pt_of(find_mg_item_by_sdp("PCMU")), -1);
  EXPECT_EQ(pt_of(find_mg_item_by_mg("g7231")), 4);
  EXPECT_EQ(pt_of(find_mg_item_by_mg("g729ab")), 18);
  EXPECT_EQ(pt_of(find_mg_item_by_mg("G729")), -1);
  EXPECT_EQ(find_mg_item_by_pt(8)->sdp_name, "PCMA/8000");
  EXPECT_EQ(find_mg_item_by_pt(96), nullptr);
}

TEST(mg_map, a_codec_is_offered_once_per_set_under_its_first_name) {
  mg_map_reset();
  EXPECT_EQ(pt_of(mg_map_offer("g729a")), 18);
  // g729 and g729a share payload type 18, so the second one is refused until the next reset.
  EXPECT_EQ(mg_map_offer("g729"), nullptr);
  EXPECT_EQ(mg_map_offer("ilbc"), nullptr);

  mg_map_reset();
  // A reset frees the row for a new offer but keeps the last offered name readable until that
  // offer replaces it.
  EXPECT_EQ(find_mg_item_by_pt(18)->s_offered, "g729a");
  EXPECT_EQ(pt_of(mg_map_offer("g729ab")), 18);
  EXPECT_EQ(find_mg_item_by_pt(18)->s_offered, "g729ab");
}

TEST(rfc2833, a_key_gives_five_payloads) {
  rfc2833_event event = rfc2833_create_event('5').value();
  // The duration grows in steps of 160 up to 480 (01e0). The final payload comes three times with
  // the top bit of its second byte set; after that the result is -1 and the buffer stays as it
  // was.
  const std::pair<int, const char*> expected[] = {{160, "050700a0"}, {320, "05070140"},
                                                  {480, "058701e0"}, {480, "058701e0"},
                                                  {480, "058701e0"}, {-1, "00000000"}};
  for (const auto& [duration, payload] : expected) {
    rfc2833_payload out{};
    EXPECT_EQ(rfc2833_fill_buffer(event, out), duration);
    EXPECT_EQ(bytes(out.begin(), out.end()), hex(payload));
  }
  EXPECT_EQ(rfc2833_create_event('*').value().event, 10);
  EXPECT_EQ(rfc2833_create_event('#').value().event, 11);
  EXPECT_FALSE(rfc2833_create_event('A'));
  EXPECT_FALSE(rfc2833_create_event('\0'));
}

}  // namespace
}  // namespace fxsipd
