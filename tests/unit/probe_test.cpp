// FilterUnderstandsFormat against real files: made by peers in the test, or built page by page
// with libogg where a peer cannot make the case.
#include <gtest/gtest.h>

#include "host/entry_points.h"
#include "ogg_build.h"
#include "test_support.h"


namespace {

class Probe : public ::testing::Test {
 protected:
  void SetUp() override { descriptorsBefore_ = OpenDescriptorCount(); }
  void TearDown() override { EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_) << "a handle leaked"; }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }

  // A short Speex file made by speexenc from a speech-like signal.
  Bytes SpeexencFile(const std::string& flags = "") {
    if (!HaveProgram("speexenc")) ADD_FAILURE() << "speexenc is missing";
    const std::string wav = dir_.File("in.wav");
    const std::string spx = dir_.File("peer.spx");
    WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 8000));
    const CommandResult run = RunCommand("speexenc " + flags + " " + ShellQuote(wav) + " " + ShellQuote(spx));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return ReadFileBytes(spx);
  }

  Bytes OggencFile() {
    if (!HaveProgram("oggenc")) ADD_FAILURE() << "oggenc is missing";
    const std::string wav = dir_.File("vorbis-in.wav");
    const std::string ogg = dir_.File("peer.ogg");
    WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 8000));
    const CommandResult run = RunCommand("oggenc -Q -o " + ShellQuote(ogg) + " " + ShellQuote(wav));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return ReadFileBytes(ogg);
  }

  TempDir dir_;
  int descriptorsBefore_ = 0;
};

TEST_F(Probe, RecognisesFilesMadeBySpeexenc) {
  EXPECT_EQ(FilterUnderstandsFormat(Write("wide.spx", SpeexencFile()).c_str()), 1u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("narrow.spx", SpeexencFile("-n")).c_str()), 1u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("ultra.spx", SpeexencFile("-u --vbr")).c_str()), 1u);
}

TEST_F(Probe, RecognisesAHeaderPageInAFileShorterThanOneRead) {
  const Bytes file = SpeexencFile();
  // The first page: a 27-byte header, a one-entry segment table and the 80-byte header packet.
  ASSERT_GE(file.size(), 108u);
  const Bytes firstPage(file.begin(), file.begin() + 108);
  EXPECT_EQ(FilterUnderstandsFormat(Write("first-page.spx", firstPage).c_str()), 1u);
  // One byte less and the page is incomplete.
  const Bytes cut(file.begin(), file.begin() + 107);
  EXPECT_EQ(FilterUnderstandsFormat(Write("cut.spx", cut).c_str()), 0u);
}

TEST_F(Probe, RefusesWhatDoesNotBeginWithASpeexStream) {
  const Bytes speex = SpeexencFile();
  const Bytes vorbis = OggencFile();
  EXPECT_EQ(FilterUnderstandsFormat(Write("vorbis.ogg", vorbis).c_str()), 0u);
  // Only the first logical stream counts, even when a Speex stream follows it.
  EXPECT_EQ(FilterUnderstandsFormat(Write("vorbis-then-speex.ogg", Concat({vorbis, speex})).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("junk.spx", Concat({Text("junk"), speex})).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("empty.spx", {}).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("text.spx", Text("Speex   is not enough")).c_str()), 0u);
}

TEST_F(Probe, NeedsTheWholeFirstPageInsideTheFirstRead) {
  // A header packet may be longer than 80 bytes; one of 300 bytes makes a first page of 330.
  HeaderFields longHeader;
  longHeader.length = 300;
  const Bytes longFirstPage = OggPages(7, {{SpeexHeaderPacket(longHeader), 0, true}, {CommentPacket("v")}});
  EXPECT_EQ(FilterUnderstandsFormat(Write("long-page.spx", longFirstPage).c_str()), 0u);

  HeaderFields header;
  header.length = 150;  // still inside the first read: recognised
  const Bytes shortFirstPage = OggPages(7, {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("v")}});
  EXPECT_EQ(FilterUnderstandsFormat(Write("short-page.spx", shortFirstPage).c_str()), 1u);
}

// A first page that does not carry sequence number 0 (a stream recorded after its start) follows
// pages that are not there; its header is read all the same, as the open reads it, whether or
// not a next page lies in the first read.
TEST_F(Probe, RecognisesAFirstPageNumberedAfterALoss) {
  const auto numberedFrom5 = [&](const std::string& name, const std::string& vendor) {
    const Bytes file = WithPageNumbers(SpeexChain([&] {
      ChainPlan plan = SimpleChain(0, 1, 2);
      plan.vendor = vendor;
      return plan;
    }()), 5);
    return FilterUnderstandsFormat(Write(name, file).c_str());
  };
  EXPECT_EQ(numberedFrom5("next-page-inside.spx", "v"), 1u);
  EXPECT_EQ(numberedFrom5("next-page-outside.spx", std::string(300, 'v')), 1u);
}

TEST_F(Probe, RefusesBadHeaderPackets) {
  HeaderFields shortHeader;
  shortHeader.length = 79;
  HeaderFields badMode;
  badMode.mode = 3;
  auto probe = [&](const std::string& name, const Bytes& firstPacket) {
    return FilterUnderstandsFormat(Write(name, OggPages(1, {{firstPacket, 0, true}})).c_str());
  };
  EXPECT_EQ(probe("79.spx", SpeexHeaderPacket(shortHeader)), 0u);
  EXPECT_EQ(probe("mode3.spx", SpeexHeaderPacket(badMode)), 0u);
  // A tiny first packet must not make the header check read past it.
  EXPECT_EQ(probe("tiny.spx", Text("Spe")), 0u);
  EXPECT_EQ(probe("good.spx", SpeexHeaderPacket({})), 1u);
  // The header packet must begin its stream.
  const Bytes noBos = WithoutBeginFlag(OggPages(1, {{SpeexHeaderPacket({}), 0, false}}));
  EXPECT_EQ(FilterUnderstandsFormat(Write("no-bos.spx", noBos).c_str()), 0u);
}

TEST_F(Probe, ReadsOnceWhateverTheFilesSize) {
  const Bytes speex = SpeexencFile();
  const std::string large = Write("large.spx", Concat({speex, speex, speex, speex}));
  const uint64_t before = ReadFileCallCount();
  EXPECT_EQ(FilterUnderstandsFormat(large.c_str()), 1u);
  EXPECT_EQ(ReadFileCallCount() - before, 1u);
}

TEST_F(Probe, AnswersNoWithoutAFile) {
  EXPECT_EQ(FilterUnderstandsFormat(nullptr), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(""), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(dir_.File("missing.spx").c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(dir_.path().c_str()), 0u);  // a folder
}

}  // namespace
