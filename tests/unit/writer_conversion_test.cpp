// ConvertSamplesToFloat: every width's host bytes to the encoder's 16-bit-scale floats, exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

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

// The values are compared for equality, which works because a float holds each of them exactly. In
// S24Run, 80 00 00 is 128, and 128 / 256 = 0.5; 00 00 C0 is -4194304, and divided by 256 that is
// -16384.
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
                       {32767.0f, -32768.0f, 0.25f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, ThirtyTwoBitsArriveBitForBit) {
  // Random patterns, NaNs with payloads, infinities, denormals, negative zero: all unchanged.
  std::mt19937 random(7);
  std::vector<uint32_t> patterns = {0x7FC00001u, 0xFFF12345u, 0x7F800000u, 0xFF800000u,
                                    0x00000001u, 0x80000000u, 0x7F7FFFFFu};
  // The generator has a fixed seed, so a failing sample number means the same pattern on the next
  // run.
  for (int i = 0; i < 1000; ++i) patterns.push_back(random());
  Bytes bytes;
  for (uint32_t pattern : patterns) bytes = Concat({bytes, Le32(pattern)});
  std::vector<float> out(patterns.size());
  ConvertSamplesToFloat(out.data(), bytes.data(), static_cast<int>(patterns.size()), 32);
  for (size_t i = 0; i < patterns.size(); ++i) {
    uint32_t got;
    // The bits are compared as integers because float comparison would mislead here: a NaN never
    // equals itself, and negative zero equals positive zero.
    std::memcpy(&got, &out[i], 4);
    EXPECT_EQ(got, patterns[i]) << "sample " << i;
  }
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

}  // namespace
