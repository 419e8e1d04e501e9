// Real streams with odd granule positions (real_stream_fixtures.h): every frame of every packet
// is delivered, as a plain decode gives it, and the size is declared from granule 0 to the last
// granule, as before; only the capture that joined its stream midway counts from where its audio
// begins, and so declares what it delivers.
#include <gtest/gtest.h>

#include "module_input.h"
#include "ogg_inspect.h"
#include "real_stream_fixtures.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

TEST(RealStreams, DeliverEveryFrameAndDeclareWhatTheirGranulesSay) {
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
    const ReferenceAudio reference = ReferenceDecode(path);
    ASSERT_FALSE(reference.samples.empty());
    EXPECT_EQ(reading.samples.size(), reference.samples.size());
    EXPECT_TRUE(reading.samples == reference.samples);

    const int64_t bytesPerSample = reading.channels * 4;
    const int64_t fromZero = LastGranule(fixture.bytes) * bytesPerSample;
    if (!fixture.joinedMidway) {
      EXPECT_EQ(reading.size, static_cast<DWORD>(fromZero));
      continue;
    }
    // Whole frames delivered, the codec's delay included: up to two frames past the size.
    const int64_t delivered = static_cast<int64_t>(reading.samples.size()) * 4;
    const int64_t twoFrames = 2 * (reading.rate / 50) * bytesPerSample;
    EXPECT_LT(reading.size, fromZero);
    EXPECT_LE(reading.size, delivered);
    EXPECT_GE(reading.size + twoFrames, delivered);
  }
}

}  // namespace
