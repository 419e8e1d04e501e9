// Files saved through this module's own writer read back through its reader: the format the
// open reports, the size, and exactly the frames the writer encoded.
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry_points.h"
#include "module_input.h"
#include "reader_harness.h"
#include "reference_decode.h"
#include "save_fixtures.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// The first four fields go into SaveSettings and shape what the writer is given. None of them
// changes the sample width the reader reports, which is 32 bits in each case.
struct RoundTripCase {
  int rate, width, channels;
  uint32_t options;
  int sampleFrames;  // per channel
};

// googletest finds this operator when it prints a test's parameter; without it a failing case
// would show as raw bytes. The options word is left out of the text.
std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) {
  return out << c.rate << " Hz, " << c.width << " bits, " << c.channels << " channels, " << c.sampleFrames
             << " samples";
}

class WrittenFiles : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WrittenFiles, ReadBackWithEveryFrameTheWriterEncoded) {
  const RoundTripCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("saved.spx");
  SaveSettings settings;
  settings.rate = c.rate;
  settings.width = c.width;
  settings.channels = c.channels;
  settings.options = c.options;
  // 3001 is no multiple of a sample frame in the cases below (2, 3, 4 or 8 bytes), so pieces of
  // this size end in the middle of one.
  settings.callBytes = 3001;
  ASSERT_EQ(SaveThroughModule(path, settings, HostSamples(SpeechLikeSignal(c.rate, c.channels, c.sampleFrames), c.width)),
            "");

  ModuleInput input(path);
  ASSERT_TRUE(input);
  EXPECT_EQ(input.rate, c.rate);
  EXPECT_EQ(input.bits, 32);
  EXPECT_EQ(input.channels, c.channels);
  // The size counts the samples the host gave; the frames delivered are whole: every sample
  // given, after the codec's delay, and the writer's padding.
  EXPECT_EQ(FilterGetFileSize(input.handle()), static_cast<DWORD>(c.sampleFrames * c.channels * 4));
  const Bytes all = input.ReadAll([&] { return input.chunk; });
  char text[128];
  FilterOptionsString(input.handle(), text);

  const int64_t frames = SavedFrames(c.rate, c.sampleFrames);
  // Whole frames make this larger than the declared size whenever the input ends inside a frame:
  // 6001 stereo samples declare 6001 * 2 * 4 = 48008 bytes, and the padding comes on top.
  EXPECT_EQ(all.size(), static_cast<size_t>(frames * FrameSamplesForRate(c.rate) * c.channels) * 4);
  const std::vector<float> reference = ReferenceDecode(path).samples;
  // This must stop the test on a mismatch, since memcmp below reads all.size() bytes from both
  // buffers. The comparison is of bits, so even 0.0 and -0.0 would differ.
  ASSERT_EQ(all.size(), reference.size() * 4);
  EXPECT_EQ(std::memcmp(all.data(), reference.data(), all.size()), 0);
  EXPECT_EQ(std::string(text).find("\nMode: "), std::string(text).rfind("\n"));  // one chain: three lines
}

// The odd lengths 6001, 16017, 11025 and 31999 cannot fill a whole number of even-sized frames, so
// the last frame needs padding.
INSTANTIATE_TEST_SUITE_P(
    Modes, WrittenFiles,
    ::testing::Values(RoundTripCase{8000, 16, 1, 0x80000038u, 8000}, RoundTripCase{6000, 8, 2, 0x80000138u, 6001},
                      RoundTripCase{16000, 24, 1, 0x80000645u, 16000 + 17},
                      RoundTripCase{22050, 32, 2, 0x80000038u, 22050 / 2},
                      RoundTripCase{32000, 16, 2, 0x800001AAu, 32000 - 1},
                      RoundTripCase{48000, 16, 1, 0x80000038u, 48000 / 3}));

TEST(WrittenFiles, ConcatenatedAreChains) {
  TempDir dir;
  const int rates[] = {8000, 16000, 32000};
  Bytes joined;
  for (int i = 0; i < 3; ++i) {
    SaveSettings settings;
    settings.rate = rates[i];
    // Gives 1, 2, 1: the channel count changes at both joins, as the rate does.
    settings.channels = 1 + i % 2;
    const std::string part = dir.File("part" + std::to_string(i) + ".spx");
    ASSERT_EQ(SaveThroughModule(part, settings, HostSamples(SpeechLikeSignal(rates[i], settings.channels, rates[i] / 4), 16)),
              "");
    const Bytes bytes = ReadFileBytes(part);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const std::string path = dir.File("joined.spx");
  WriteFileBytes(path, joined);
  auto reader = OpenReader(path);
  ASSERT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
  ASSERT_EQ(reader->ChainCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader->ChainRate(i), rates[i]);
    // Counted per channel and without padding: 2000, 4000 and 8000, the stereo chain in the middle
    // not doubled.
    EXPECT_EQ(reader->ChainSamples(i), rates[i] / 4);
  }
  const DecodedFrames frames = DecodeAll(*reader);
  EXPECT_EQ(frames.last, 0);
  EXPECT_EQ(frames.samples, ReferenceDecode(path).samples);
}

}  // namespace
