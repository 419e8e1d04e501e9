// Allocation failures while saving: whichever allocation of a whole save fails (open, every
// write call, close), the calls fail or go on without crashing, the close frees everything, and
// a save during which nothing failed is a complete stream. The allocations of libspeex's encoder
// and of the decoder the writer asks for its delay are among them.
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "host/entry_points.h"
#include "host/options_word.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"

using namespace speexflt;

namespace {

struct FaultCase {
  const char* name;
  SaveSettings settings;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class WriterFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriterFaults, EveryAllocationFailureEndsCleanly) {
  const SaveSettings& settings = GetParam().settings;
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const int sampleFrames = settings.rate * 3 / 2 + 17;  // several pages and a partial frame
  const Bytes host =
      HostSamples(SpeechLikeSignal(settings.rate, settings.channels, sampleFrames), settings.width);
  const ResourceCensus before = TakeCensus();

  long liveBefore = 0;
  bool everyCallSucceeded = false;
  const int runs = failing_allocator::ForEachAllocation(
      [&] {
        liveBefore = failing_allocator::LiveBlocks();
        LONG chunk = 0;
        HGLOBAL session = OpenFilterOutput(path.c_str(), settings.rate, settings.width,
                                           settings.channels, 0, &chunk, settings.options);
        everyCallSucceeded = session != nullptr;
        // Like a host, stop writing after the first failed call, then close.
        for (size_t done = 0; everyCallSucceeded && done < host.size(); done += 16000) {
          const LONG length = static_cast<LONG>(std::min<size_t>(16000, host.size() - done));
          everyCallSucceeded = WriteFilterOutput(session, host.data() + done, length) ==
                               static_cast<DWORD>(length);
        }
        CloseFilterOutput(session);
      },
      [&](long skip, bool failed) {
        EXPECT_EQ(failing_allocator::LiveBlocks(), liveBefore) << "allocation " << skip;
        EXPECT_EQ(TakeCensus(), before) << "allocation " << skip;
        if (failed) return;
        EXPECT_TRUE(everyCallSucceeded);
        const OggFileInfo file = InspectOggFile(path);
        EXPECT_TRUE(file.synced);
        ASSERT_FALSE(file.pages.empty());
        EXPECT_TRUE(file.pages.back().endsStream);
        EXPECT_EQ(file.pages.back().granule, sampleFrames);
      });
  EXPECT_GE(runs, 5);  // block, comment packet, stream state, file, bit packer at least
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFaults,
    ::testing::Values(FaultCase{"WidebandMono", {16000, 16, 1, kDefaultOptionsWord, 16000}},
                      FaultCase{"UltraWidebandStereoVbr", {32000, 24, 2, PackOptions({8, 3, 1, 1, 1}), 16000}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
