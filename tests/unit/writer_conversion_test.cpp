// ConvertSamplesToFloat: every width's host bytes to the encoder's 16-bit-scale floats, exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "host/options_word.h"
#include "ogg_inspect.h"
#include "plain_codec.h"
#include "save_fixtures.h"
#include "test_support.h"
#include "writer/sample_conversion.h"

using namespace speexflt;

namespace {

// Fills the output before a conversion, so that a slot nobody wrote can be told apart. The half
// makes it a value that no 8-bit or 16-bit sample converts to.
constexpr float kUntouched = -12345.5f;

// The length of want sets the sample count passed to the converter, so bytes must hold width / 8
// bytes for each entry of want.
struct ConversionCase {
  const char* name;
  int width;
  Bytes bytes;
  std::vector<float> want;
};
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheExactValue) {
  const ConversionCase& c = GetParam();
  // One slot more than the count serves as a guard: it must still hold the marker after the call.
  std::vector<float> out(c.want.size() + 1, kUntouched);
  ConvertSamplesToFloat(out.data(), c.bytes.data(), static_cast<int>(c.want.size()), c.width);
  for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << "sample " << i;
  EXPECT_EQ(out.back(), kUntouched) << "wrote past the count";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        // 8 bits: unsigned, silence at 128, byte x 256 - 32768
        ConversionCase{"U8Silence", 8, {128}, {0.0f}},
        ConversionCase{"U8Lowest", 8, {0}, {-32768.0f}},
        ConversionCase{"U8Highest", 8, {255}, {32768.0f - 256}},
        ConversionCase{"U8Run", 8, {1, 127, 129, 200}, {-32512.0f, -256.0f, 256.0f, 18432.0f}},
        // 16 bits: signed little-endian
        ConversionCase{"S16Lowest", 16, {0x00, 0x80}, {-32768.0f}},
        ConversionCase{"S16Highest", 16, {0xFF, 0x7F}, {32767.0f}},
        ConversionCase{"S16Run", 16, {0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12}, {0.0f, -1.0f, 4660.0f}},
        // 24 bits: signed little-endian, / 256
        ConversionCase{"S24Lowest", 24, {0x00, 0x00, 0x80}, {-32768.0f}},
        ConversionCase{"S24Highest", 24, {0xFF, 0xFF, 0x7F}, {32768.0f - 1.0f / 256}},
        ConversionCase{"S24MinusOne", 24, {0xFF, 0xFF, 0xFF}, {-0.00390625f}},
        ConversionCase{"S24One", 24, {0x00, 0x01, 0x00}, {1.0f}},
        ConversionCase{"S24Run", 24, {0x80, 0x00, 0x00, 0x00, 0x00, 0xC0},
                       {0.5f, -16384.0f}},
        // 32 bits: floats as they are
        ConversionCase{"F32Run", 32, Concat({Le32(0x46FFFE00), Le32(0xC7000000), Le32(0x3E800000)}),
                       {32767.0f, -32768.0f, 0.25f}},
        // ... but for what would poison the encoder: NaN is silence, and an infinity or a value
        // beyond the bound is full scale of its sign; the bound itself and all within it pass
        ConversionCase{"F32NaNs", 32, Concat({Le32(0x7FC00000), Le32(0xFFF12345), Le32(0x7F800001)}),
                       {0.0f, 0.0f, 0.0f}},
        ConversionCase{"F32Infinities", 32, Concat({Le32(0x7F800000), Le32(0xFF800000)}), {32768.0f, -32768.0f}},
        ConversionCase{"F32Huge", 32, Concat({Le32(0x7149F2CA), Le32(0xF149F2CA), Le32(0x7F7FFFFF)}),
                       {32768.0f, -32768.0f, 32768.0f}},  // 1e30, -1e30, the largest float
        ConversionCase{"F32AtTheBound", 32, Concat({Le32(0x4B800000), Le32(0xCB800000), Le32(0x4B800001)}),
                       {16777216.0f, -16777216.0f, 32768.0f}},  // 2^24 passes, the next float does not
        ConversionCase{"F32LoudButSound", 32, Concat({Le32(0x47C35000), Le32(0xC8C35000)}),
                       {100000.0f, -400000.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, ThirtyTwoBitsArriveBitForBitWithinTheBound) {
  // Random patterns (most of them beyond the bound or NaN), denormals, negative zero, and every
  // pattern near full scale: each within the bound unchanged, each beyond it limited.
  std::mt19937 random(7);
  std::vector<uint32_t> patterns = {0x00000001u, 0x80000001u, 0x80000000u, 0x7F7FFFFFu, 0x7FC00001u};
  for (int i = 0; i < 1000; ++i) patterns.push_back(random());
  for (uint32_t near = 0x46FF0000u; near < 0x47010000u; ++near) patterns.push_back(near);
  Bytes bytes(patterns.size() * 4);
  for (size_t i = 0; i < patterns.size(); ++i) std::memcpy(&bytes[i * 4], Le32(patterns[i]).data(), 4);
  std::vector<float> out(patterns.size());
  ConvertSamplesToFloat(out.data(), bytes.data(), static_cast<int>(patterns.size()), 32);
  int passed = 0;
  for (size_t i = 0; i < patterns.size(); ++i) {
    float given;
    std::memcpy(&given, &patterns[i], 4);
    uint32_t got;
    std::memcpy(&got, &out[i], 4);
    if (std::isnan(given)) {
      EXPECT_EQ(out[i], 0.0f) << "sample " << i;
    } else if (std::fabs(given) > kMaxFloatSample) {
      EXPECT_EQ(out[i], std::copysign(kFullScale, given)) << "sample " << i;
    } else {
      EXPECT_EQ(got, patterns[i]) << "sample " << i;
      ++passed;
    }
  }
  EXPECT_GT(passed, 0x20000) << "the patterns near full scale all pass";
}

// Goes through the whole input range of both widths. Byte 0 gives -32768, 128 gives 0 and 255
// gives 32512.
TEST(Conversion, EveryEightAndSixteenBitValueMapsOntoTheSixteenBitScale) {
  for (int byte = 0; byte < 256; ++byte) {
    const unsigned char in = static_cast<unsigned char>(byte);
    float out = kUntouched;
    ConvertSamplesToFloat(&out, &in, 1, 8);
    EXPECT_EQ(out, static_cast<float>((byte - 128) * 256));
  }
  for (int value = -32768; value < 32768; ++value) {
    // Low byte first; the casts keep the low eight bits, so -2 becomes FE FF.
    const unsigned char in[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    float out = kUntouched;
    ConvertSamplesToFloat(&out, in, 1, 16);
    // An assertion stops at the first wrong value instead of reporting up to 65536 of them.
    ASSERT_EQ(out, static_cast<float>(value));
  }
}

TEST(Conversion, StereoStaysInterleaved) {
  // Left rises, right falls: the order in is the order out.
  Bytes bytes;
  std::vector<float> want;
  for (int i = 0; i < 160; ++i) {
    // Both stay within 16 bits: left ends at 15900 and right at -7950. For i = 1 the bytes are 64
    // 00 for 100 and CE FF for -50.
    const int16_t left = static_cast<int16_t>(i * 100), right = static_cast<int16_t>(-i * 50);
    bytes = Concat({bytes, {static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8)},
                    {static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)}});
    want.push_back(left);
    want.push_back(right);
  }
  std::vector<float> out(320, kUntouched);
  // The count is in single values, not in stereo pairs: 160 pairs make 320.
  ConvertSamplesToFloat(out.data(), bytes.data(), 320, 16);
  EXPECT_EQ(out, want);
}

TEST(Conversion, OtherWidthsAndEmptyCountsConvertNothing) {
  // 64 bytes are enough for eight samples of the widest width tried, 64 bits.
  const Bytes bytes(64, 0x42);
  for (int width : {0, 7, 12, 20, 31, 33, 64}) {
    std::vector<float> out(8, kUntouched);
    ConvertSamplesToFloat(out.data(), bytes.data(), 8, width);
    EXPECT_EQ(out, std::vector<float>(8, kUntouched)) << "width " << width;
  }
  for (int width : {8, 16, 24, 32})
    for (int count : {0, -1, std::numeric_limits<int>::min()}) {
      // A count of zero or less must leave the output alone at the supported widths too. The
      // lowest int is included because negating it overflows.
      std::vector<float> out(8, kUntouched);
      ConvertSamplesToFloat(out.data(), bytes.data(), count, width);
      EXPECT_EQ(out, std::vector<float>(8, kUntouched)) << "width " << width << " count " << count;
    }
}

// A save of 32-bit floats with one sample that would harm the encoder, at 0.5 s of 3 s: its
// packets are those of the plain encoder given that sample limited, bit for bit, so everything
// before and after it is encoded as from a clean input (unlimited, one NaN left the rest of the
// save decoding 106 dB below it, and 1e30 a burst of 464,270). Samples that are loud but sound,
// up to the bound, reach the encoder as they are.
struct FloatSaveCase {
  const char* name;
  int channels;
  float given;
  float encoded;
};
void PrintTo(const FloatSaveCase& c, std::ostream* out) { *out << c.name; }

class FloatSave : public ::testing::TestWithParam<FloatSaveCase> {};

TEST_P(FloatSave, EncodesTheSampleLimitedAndEverythingElseAsGiven) {
  const FloatSaveCase& c = GetParam();
  constexpr int kRate = 16000;
  const std::vector<int16_t> speech = SpeechLikeSignal(kRate, c.channels, 3 * kRate, 5);
  std::vector<float> given(speech.begin(), speech.end());
  const size_t at = static_cast<size_t>(kRate / 2 * c.channels + c.channels - 1);  // the last channel
  std::vector<float> encoded = given;
  given[at] = c.given;
  encoded[at] = c.encoded;
  Bytes host(given.size() * sizeof(float));
  std::memcpy(host.data(), given.data(), host.size());

  TempDir dir;
  const std::string path = dir.File("out.spx");
  ASSERT_EQ(SaveThroughModule(path, {kRate, 32, c.channels, kDefaultOptionsWord, 16000}, host), "");
  std::vector<Bytes> packets;
  for (const OggPacketInfo& packet : AudioPackets(InspectOggFile(path))) packets.push_back(packet.bytes);
  const PlainSettings plain{kRate, c.channels, 8, 3, false, false, false};
  ASSERT_EQ(packets, PlainEncode(plain, encoded, CodecDelayForRate(kRate)));

  // And so the second after it decodes as the clean save's does.
  const std::vector<float> decoded = PlainDecode(kRate, c.channels, packets);
  const std::vector<float> clean =
      PlainDecode(kRate, c.channels, PlainEncode(plain, std::vector<float>(speech.begin(), speech.end()),
                                                 CodecDelayForRate(kRate)));
  const size_t from = static_cast<size_t>(kRate * c.channels), count = from;
  EXPECT_GT(Correlation(clean.data() + from, decoded.data() + from, count), 0.99);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FloatSave,
    ::testing::Values(FloatSaveCase{"NaN", 1, std::numeric_limits<float>::quiet_NaN(), 0.0f},
                      FloatSaveCase{"NaNInTheRightChannel", 2, std::numeric_limits<float>::quiet_NaN(), 0.0f},
                      FloatSaveCase{"Infinity", 1, std::numeric_limits<float>::infinity(), 32768.0f},
                      FloatSaveCase{"MinusInfinity", 2, -std::numeric_limits<float>::infinity(), -32768.0f},
                      FloatSaveCase{"Huge", 1, 1e30f, 32768.0f},
                      FloatSaveCase{"LargestNegative", 1, -std::numeric_limits<float>::max(), -32768.0f},
                      FloatSaveCase{"AtTheBound", 1, kMaxFloatSample, kMaxFloatSample},
                      FloatSaveCase{"LoudButSound", 2, -400000.0f, -400000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
