// Real streams with odd granule positions (real_stream_fixtures.h): every frame of every packet
// is delivered, as a plain decode gives it, and the size declares what the reads deliver.
#include <gtest/gtest.h>

#include "module_input.h"
#include "real_stream_fixtures.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

TEST(RealStreams, DeliverEveryFrameAndDeclareWhatTheyDeliver) {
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

    // Their granules are no measure of their frames: each declares what it delivers.
    EXPECT_EQ(reading.size, reading.samples.size() * 4);
  }
}

}  // namespace
