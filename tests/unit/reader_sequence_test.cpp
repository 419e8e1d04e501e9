// Page sequence numbers are read as the 32-bit counters they are, on every build: numbers past
// 2^31 and a wrap from 0xFFFFFFFF to 0 run in sequence, and a number missing at the wrap is a
// lost page as it is anywhere else. Each file is read as the same pages numbered from 1: libogg
// expects a stream's first page to carry 0 and takes any other number there for a lost page
// (on every build), so both numberings start with that.
#include <gtest/gtest.h>

#include "module_input.h"
#include "ogg_build.h"
#include "ogg_inspect.h"
#include "test_support.h"

namespace {

ModuleReading Read(const TempDir& dir, const std::string& name, const Bytes& file) {
  const std::string path = dir.File(name);
  WriteFileBytes(path, file);
  return ReadThroughModule(path);
}

// Header, comment and three audio pages of whole packets of ten frames each. A lost page costs
// only a packet that continues across it (none does here): the packets after it are decoded.
Bytes ThreeAudioPagesChain() {
  ChainPlan plan = SimpleChain(2, 2, 18, 5);
  plan.header.framesPerPacket = 10;
  plan.packetsPerPage = 1000;  // libogg's page-out policy cuts the pages
  return SpeexChain(plan);
}

// All audio on one page after the comment page.
Bytes OneAudioPageChain() {
  ChainPlan plan = SimpleChain(1, 1, 30, 4);
  plan.packetsPerPage = 30;
  return SpeexChain(plan);
}

struct NumberingCase {
  const char* name;
  uint32_t first;  // sequence number of the first page
  size_t skipAt;   // the page before which a number is missing
};

class SequenceNumbers : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(SequenceNumbers, ReadAsTheSamePagesNumberedFromOne) {
  const NumberingCase& c = GetParam();
  TempDir dir;
  const Bytes file = ThreeAudioPagesChain();
  ASSERT_EQ(SplitPages(file).size(), 5u);
  const ModuleReading plain = Read(dir, "plain.spx", WithPageNumbers(file, 1, c.skipAt));
  const ModuleReading renumbered = Read(dir, "renumbered.spx", WithPageNumbers(file, c.first, c.skipAt));
  ASSERT_TRUE(plain.opened && renumbered.opened);
  EXPECT_EQ(renumbered.size, plain.size);
  EXPECT_EQ(renumbered.samples, plain.samples);
  if (c.skipAt != kNoSkip) {
    // The page after the missing number continues no packet, so nothing is lost: its packets
    // are decoded as in the whole file. (The walk's tests show the loss counted.)
    ASSERT_FALSE(InspectOgg(file).pages[c.skipAt].continued);
    const ModuleReading whole = Read(dir, "whole.spx", WithPageNumbers(file, 1));
    EXPECT_EQ(renumbered.samples, whole.samples);
    EXPECT_EQ(renumbered.size, whole.size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceNumbers,
    ::testing::Values(NumberingCase{"Past2To31", 0x7FFFFFFEu, kNoSkip},
                      NumberingCase{"WrapBeforeTheLastPage", 0xFFFFFFFCu, kNoSkip},
                      NumberingCase{"GapAtTheWrap", 0xFFFFFFFCu, 4}),  // 0xFFFFFFFF, then 1
    [](const auto& info) { return std::string(info.param.name); });

// The comment page carries 0xFFFFFFFF and the audio page 0: in sequence, so every packet of the
// audio page arrives and the size counts all of it.
TEST(SequenceNumbers, WrapBetweenCommentAndAudioLosesNothing) {
  TempDir dir;
  const Bytes file = OneAudioPageChain();
  ASSERT_EQ(SplitPages(file).size(), 3u);
  const ModuleReading plain = Read(dir, "plain.spx", WithPageNumbers(file, 1));
  const ModuleReading wrapped = Read(dir, "wrapped.spx", WithPageNumbers(file, 0xFFFFFFFEu));
  ASSERT_TRUE(wrapped.opened);
  EXPECT_EQ(wrapped.size, 30u * 320 * 4);
  EXPECT_EQ(wrapped.size, plain.size);
  EXPECT_EQ(wrapped.samples, plain.samples);
}

// After a page numbered 0xFFFFFFFE a 32-bit libogg expects -1, its mark for "nothing expected",
// so a missing 0xFFFFFFFF goes unnoticed there. That is what the module has always read on
// Windows, and what it reads on every build.
TEST(SequenceNumbers, MissingFFFFFFFFIsNotSeenAsALoss) {
  TempDir dir;
  const Bytes file = ThreeAudioPagesChain();
  const ModuleReading whole = Read(dir, "whole.spx", WithPageNumbers(file, 0xFFFFFFFBu));
  const ModuleReading skipped = Read(dir, "skipped.spx", WithPageNumbers(file, 0xFFFFFFFBu, 4));
  ASSERT_TRUE(whole.opened && skipped.opened);
  EXPECT_EQ(skipped.size, whole.size);
  EXPECT_EQ(skipped.samples, whole.samples);
}

}  // namespace
