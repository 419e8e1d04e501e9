// The entry points that need no file: the description record, suggested sample formats and the
// options word.
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry_points.h"
#include "host/host_record.h"
#include "host/options_word.h"

using namespace speexflt;

namespace {

// Fills both buffers before the call, so a byte the module leaves alone still reads 0xA5. Being
// neither 0 nor 255, it also tells an untouched byte from a text's closing zero or a 16-bit field
// of 255.
constexpr uint8_t kMarker = 0xA5;

// Builds the whole expected buffer by hand and compares it byte by byte, so a write to a gap
// between fields fails just as a wrong value does. The buffer reaches past the last field to catch
// a write that runs on.
TEST(QueryZuzoFilter, WritesExactlyItsFieldsAndNothingElse) {
  uint8_t record[200];
  std::memset(record, kMarker, sizeof record);
  EXPECT_EQ(QueryZuzoFilter(reinterpret_cast<HostQueryRecord*>(record)), 1154u);

  // Expected content: every byte the module writes; kMarker elsewhere.
  uint8_t expected[200];
  std::memset(expected, kMarker, sizeof expected);
  // Copies the closing zero too, but does not pad the rest of the field: "Speex" at 0 covers bytes
  // 0 to 5, and bytes 6 to 23 must keep the marker.
  auto text = [&](size_t offset, const char* value) {
    std::memcpy(expected + offset, value, std::strlen(value) + 1);
  };
  // Shifts lay the low byte first whatever the byte order of the machine running the test; u32
  // does the same, so 16000 (0x3E80) becomes 80 3E 00 00.
  auto u16 = [&](size_t offset, uint16_t value) {
    expected[offset] = static_cast<uint8_t>(value);
    expected[offset + 1] = static_cast<uint8_t>(value >> 8);
  };
  auto u32 = [&](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) expected[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  text(0, "Speex");
  text(24, "Speex - free speech codec");
  // Thirteen 16-bit slots from 104 to 128, less the two skipped, leave eleven that must hold 255.
  for (size_t offset = 104; offset < 130; offset += 2)
    if (offset != 112 && offset != 122) u16(offset, 255);
  u32(132, 2311);
  text(136, "SPX");
  u32(140, 16000);
  text(144, "OGG");
  text(148, "");
  text(152, "");

  // EXPECT rather than ASSERT lets the loop run on, so one run lists every offset that differs.
  for (size_t offset = 0; offset < sizeof record; ++offset)
    EXPECT_EQ(record[offset], expected[offset]) << "offset " << offset;
  // The host's own fields, and everything past the last text's zero byte, keep the marker.
  for (size_t offset : {112u, 113u, 122u, 123u, 130u, 131u}) EXPECT_EQ(record[offset], kMarker);
  for (size_t offset = 153; offset < sizeof record; ++offset) EXPECT_EQ(record[offset], kMarker);
}

struct SuggestCase {
  LONG rate;
  WORD bits;
  WORD channels;
  // In the three wanted values 0 stands for "no change suggested", not for a rate, width or
  // channel count to use.
  LONG wantRate;
  WORD wantBits;
  WORD wantChannels;
};

class SuggestedSampleType : public ::testing::TestWithParam<SuggestCase> {};

// The three arguments are both input and output, so the call gets copies and the case keeps the
// originals. The return value is the width passed in, not the suggested one: 8000 Hz, 12 bits,
// mono returns 12 and leaves 0, 16, 0.
TEST_P(SuggestedSampleType, SuggestsTheNearestFormatTheWriterTakes) {
  const SuggestCase& c = GetParam();
  LONG rate = c.rate;
  WORD bits = c.bits;
  WORD channels = c.channels;
  EXPECT_EQ(GetSuggestedSampleType(&rate, &bits, &channels), static_cast<DWORD>(c.bits));
  EXPECT_EQ(rate, c.wantRate);
  EXPECT_EQ(bits, c.wantBits);
  EXPECT_EQ(channels, c.wantChannels);
}

// Each row departs from 8000 Hz, 16 bits, mono in at most one field, so a failure points to one
// rule. Widths above 32 and a channel count of 0 also come back as 0, so a 0 does not prove that
// the value is supported. The -5 row would give 48000 instead of 6000 if rates were compared
// unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, SuggestedSampleType,
    ::testing::Values(
        // widths: 0..7 -> 8, the four taken widths -> 0, between them -> the next one up
        SuggestCase{8000, 0, 1, 0, 8, 0}, SuggestCase{8000, 7, 1, 0, 8, 0},
        SuggestCase{8000, 8, 1, 0, 0, 0}, SuggestCase{8000, 9, 1, 0, 16, 0},
        SuggestCase{8000, 12, 1, 0, 16, 0}, SuggestCase{8000, 16, 1, 0, 0, 0},
        SuggestCase{8000, 17, 1, 0, 24, 0}, SuggestCase{8000, 20, 1, 0, 24, 0},
        SuggestCase{8000, 24, 1, 0, 0, 0}, SuggestCase{8000, 25, 1, 0, 32, 0},
        SuggestCase{8000, 28, 1, 0, 32, 0}, SuggestCase{8000, 32, 1, 0, 0, 0},
        SuggestCase{8000, 40, 1, 0, 0, 0}, SuggestCase{8000, 65535, 1, 0, 0, 0},
        // rates, compared as signed values
        SuggestCase{5999, 16, 1, 6000, 0, 0}, SuggestCase{6000, 16, 1, 0, 0, 0},
        SuggestCase{48000, 16, 1, 0, 0, 0}, SuggestCase{48001, 16, 1, 48000, 0, 0},
        SuggestCase{-5, 16, 1, 6000, 0, 0}, SuggestCase{INT32_MIN, 16, 1, 6000, 0, 0},
        SuggestCase{INT32_MAX, 16, 1, 48000, 0, 0},
        // channels
        SuggestCase{8000, 16, 0, 0, 0, 0}, SuggestCase{8000, 16, 2, 0, 0, 0},
        SuggestCase{8000, 16, 3, 0, 0, 2}, SuggestCase{8000, 16, 65535, 0, 0, 2}));

// Quality and complexity are plain ints so that rows can pass values outside the range that the
// word can hold.
struct PackCase {
  int quality, complexity;
  bool vbr, vad, dtx;
  OptionsWord want;
};

class PackOptionsTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackOptionsTable, ClampsAndPacks) {
  const PackCase& c = GetParam();
  EXPECT_EQ(PackOptions({c.quality, c.complexity, c.vbr, c.vad, c.dtx}), c.want);
}

// Quality sits in bits 0 to 3, complexity in bits 4 to 7, then VBR 0x100, VAD 0x200 and DTX 0x400,
// with the top bit set in every word. A negative number becomes the default (quality 8, complexity
// 3), while one above 10 becomes 10. So 12, -4, VBR and DTX give 0xA + 0x30 + 0x100 + 0x400, which
// is 0x53A under the top bit.
INSTANTIATE_TEST_SUITE_P(
    Table, PackOptionsTable,
    ::testing::Values(PackCase{-1, -1, false, false, false, 0x80000038u},
                      PackCase{0, 0, false, false, false, 0x80000000u},
                      PackCase{10, 10, true, true, true, 0x800007AAu}, PackCase{5, 2, true, false, false, 0x80000125u},
                      PackCase{8, 3, false, true, false, 0x80000238u},
                      // quality 10, complexity 3, VBR, DTX
                      PackCase{12, -4, true, false, true, 0x8000053Au},
                      PackCase{INT32_MAX, INT32_MIN, true, true, false, 0x8000033Au}));

// Checks both directions, because the defaults exist twice, as a struct and as a word, and
// changing just one of them must fail here.
TEST(OptionsWord, TheDefaultSettingsAreTheDefaultWord) {
  EXPECT_EQ(PackOptions(EncoderSettings{}), kDefaultOptionsWord);
  EXPECT_EQ(UnpackOptions(kDefaultOptionsWord), EncoderSettings{});
}

struct UnpackCase {
  OptionsWord word;
  EncoderSettings settings;
};

class UnpackOptionsTable : public ::testing::TestWithParam<UnpackCase> {};

// Compares field by field, so a failure names the setting that was misread.
TEST_P(UnpackOptionsTable, ReadsFieldsOrDefaults) {
  const UnpackCase& c = GetParam();
  const EncoderSettings got = UnpackOptions(c.word);
  EXPECT_EQ(got.quality, c.settings.quality);
  EXPECT_EQ(got.complexity, c.settings.complexity);
  EXPECT_EQ(got.vbr, c.settings.vbr);
  EXPECT_EQ(got.vad, c.settings.vad);
  EXPECT_EQ(got.dtx, c.settings.dtx);
}

// Without the top bit the rest of the word is ignored and the defaults come back, as 0x7FFFFFFF
// shows. With it the fields are read raw, with no clamping: 0x8000007F gives quality 15 and
// complexity 7.
INSTANTIATE_TEST_SUITE_P(Table, UnpackOptionsTable,
                         ::testing::Values(UnpackCase{0, {8, 3, false, false, false}},
                                           UnpackCase{0x7FFFFFFFu, {8, 3, false, false, false}},
                                           UnpackCase{0x8000007Fu, {15, 7, false, false, false}},
                                           UnpackCase{0xFFFFFFFFu, {15, 15, true, true, true}},
                                           UnpackCase{0x80000038u, {8, 3, false, false, false}},
                                           UnpackCase{0x80000125u, {5, 2, true, false, false}}));

// Holds for words that PackOptions made, not for any word: unpacking does not clamp but packing
// does, so a stored quality of 15 would not come back. The ranges run one past each end to take in
// the default and the clamp.
TEST(OptionsWord, EveryPackedWordSurvivesUnpackAndPack) {
  for (int quality = -1; quality <= 11; ++quality)
    for (int complexity = -1; complexity <= 11; ++complexity)
      for (int switches = 0; switches < 8; ++switches) {
        // The three low bits of switches run through all eight on/off combinations; 5, for
        // example, is VBR and DTX without VAD.
        const OptionsWord word = PackOptions({quality, complexity, (switches & 1) != 0,
                                              (switches & 2) != 0, (switches & 4) != 0});
        EXPECT_EQ(PackOptions(UnpackOptions(word)), word);
      }
}

}  // namespace
