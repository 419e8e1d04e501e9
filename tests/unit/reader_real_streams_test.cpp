// What opening declares against what the reads deliver, over files of every kind
// (real_stream_fixtures.h): whole files of the peers, cuts, a remux, cuts after a gap in the page
// sequence, captures, chains of cuts, restarts on the same serial number, rewritten granules,
// damaged and crafted files. Every one declares its granule span where that lies between what
// its reads deliver and that less each chain's last packet and the codec's delay, and otherwise
// exactly what they deliver; every one delivers what a plain decode gives; a restart reads as
// its two chains do.
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry_points.h"
#include "module_input.h"
#include "ogg_build.h"
#include "ogg_inspect.h"
#include "real_stream_fixtures.h"
#include "reader_harness.h"
#include "reference_decode.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// The samples ffmpeg's decode of a file gives, all channels counted.
int64_t FfmpegSamples(const TempDir& dir, const std::string& path) {
  const std::string raw = dir.File("ffmpeg.raw");
  const CommandResult run = RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -f f32le " + ShellQuote(raw));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return static_cast<int64_t>(ReadFileBytes(raw).size() / 4);
}

// The description's bitrate line, in kbps.
int DescribedKbps(const std::string& path) {
  ModuleInput input(path);
  char text[128] = {};
  FilterOptionsString(input.handle(), text);
  const char* line = std::strstr(text, "Bitrate: ");
  return line != nullptr ? std::atoi(line + 9) : -1;
}

TEST(DeclaredSize, IsWhatTheReadsDeliverOnFilesOfEveryKind) {
  TempDir dir;
  const std::vector<RealStreamFixture> fixtures = RealStreamFixtures(dir.path());
  std::string made;
  for (const RealStreamFixture& fixture : fixtures) made += " " + fixture.name;
  ASSERT_EQ(fixtures.size(), static_cast<size_t>(kRealStreamFixtureCount)) << "a peer is missing; made:" << made;
  for (const RealStreamFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const std::string path = dir.File(fixture.name);
    WriteFileBytes(path, fixture.bytes);
    const ModuleReading reading = ReadThroughModule(path);
    ASSERT_TRUE(reading.opened);
    if (fixture.decodesPlainly) {
      EXPECT_TRUE(reading.samples == ReferenceDecode(path).samples);
    }

    auto reader = OpenReader(path);
    const int64_t bytesPerSample = reader->DeliveredChannels() * 4;
    const int64_t delivered = static_cast<int64_t>(reading.samples.size()) * 4;
    const int64_t declared = reading.size;  // no fixture reaches 4 GiB
    const DeliveryCount count = CountDelivery(*reader);
    const int64_t allowance = count.slack;
    int64_t span = 0;
    for (const ChainRecord& chain : reader->chains()) span += chain.endGranule - chain.startGranule;
    // The scan counts exactly what the reads deliver, and the size lies within the rule.
    EXPECT_EQ(count.counted * bytesPerSample, delivered);
    EXPECT_LE(declared, delivered);
    EXPECT_GE(declared, delivered - allowance * bytesPerSample);
    switch (fixture.declared) {
      case Declared::kGranuleSpan:
        EXPECT_EQ(declared, span * bytesPerSample);
        if (reader->ChainCount() == 1) {
          EXPECT_EQ(declared, LastGranule(fixture.bytes) * bytesPerSample);
        }
        break;
      case Declared::kDelivered:
        EXPECT_EQ(declared, delivered);
        // The granules are indeed no measure of the frames.
        EXPECT_TRUE(span * bytesPerSample > delivered || span * bytesPerSample < delivered - allowance * bytesPerSample)
            << span * bytesPerSample << " by the granules";
        break;
      case Declared::kEither:
        break;
    }
    if (fixture.ffmpegDecodesAlike) {
      EXPECT_EQ(FfmpegSamples(dir, path), static_cast<int64_t>(reading.samples.size()));
    }
    // The bitrate shown follows the declared duration.
    if (reader->ChainCount() == 1 && declared > 0) {
      const double seconds = static_cast<double>(declared / bytesPerSample) / reader->ChainRate(0);
      EXPECT_NEAR(DescribedKbps(path), reader->ChainBytes(0) * 8 / seconds / 1000, 1.0);
    }
    if (!fixture.asChained.empty()) {
      const std::string chainedPath = dir.File("chained-" + fixture.name);
      WriteFileBytes(chainedPath, fixture.asChained);
      const ModuleReading chained = ReadThroughModule(chainedPath);
      EXPECT_EQ(reader->ChainCount(), OpenReader(chainedPath)->ChainCount());
      EXPECT_EQ(reading.size, chained.size);
      EXPECT_TRUE(reading.samples == chained.samples);
    }
  }
}

}  // namespace
