// Allocation failures in the probe: every one answers 0 and leaks nothing.
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "host/entry_points.h"
#include "test_support.h"


namespace {

TEST(ProbeFaults, EveryAllocationFailureAnswersNoAndLeaksNothing) {
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  const std::string spx = dir.File("in.spx");
  WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 4000));
  ASSERT_EQ(RunCommand("speexenc " + ShellQuote(wav) + " " + ShellQuote(spx)).exitCode, 0);
  // Counted once the encoder command is done, so that a higher count later comes from the probe.
  const int descriptors = OpenDescriptorCount();

  DWORD answer = 0;
  long liveBefore = 0;
  const int runs = failing_allocator::ForEachAllocation(
      [&] {
        // Taken anew in each run, so that blocks the test itself keeps between runs are not
        // charged to the probe.
        liveBefore = failing_allocator::LiveBlocks();
        answer = FilterUnderstandsFormat(spx.c_str());
      },
      [&](long skip, bool failed) {
        // The last run is the one in which nothing failed, so the file must be recognised there; a
        // probe that answered 0 throughout would not pass.
        EXPECT_EQ(answer, failed ? 0u : 1u) << "allocation " << skip;
        EXPECT_EQ(failing_allocator::LiveBlocks(), liveBefore) << "allocation " << skip;
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "allocation " << skip;
      });
  EXPECT_GE(runs, 3);  // sync buffer, stream state, header record at least
}

}  // namespace
