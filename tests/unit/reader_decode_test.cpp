// The frame decoder over files built packet by packet: frames per call in every mode, chain
// boundaries, frames per packet from 0 to absurd, the set-up failures and their texts, and
// where decoding ends. Real frames come from libspeex's encoder; the samples are checked
// against the reference decode.
#include <gtest/gtest.h>

#include <numeric>

#include "ogg_build.h"
#include "reader/read_failure.h"
#include "reader_harness.h"
#include "reference_decode.h"
#include "test_support.h"

using namespace speexflt;

namespace {

class Decoding : public ::testing::Test {
 protected:
  std::string Write(const Bytes& file) {
    const std::string path = dir_.File("file" + std::to_string(next_++) + ".spx");
    WriteFileBytes(path, file);
    return path;
  }
  std::unique_ptr<SpeexStreamReader> Open(const std::string& path) {
    auto reader = OpenReader(path);
    EXPECT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
    return reader;
  }
  // Decodes the file and checks it against the reference decode; returns the frames.
  DecodedFrames DecodeAndCompare(const Bytes& file) {
    const std::string path = Write(file);
    auto reader = Open(path);
    DecodedFrames frames = DecodeAll(*reader);
    EXPECT_EQ(frames.last, 0) << static_cast<int>(reader->failure());
    EXPECT_EQ(frames.samples, ReferenceDecode(path).samples);
    return frames;
  }
  TempDir dir_;
  int next_ = 0;
};

TEST_F(Decoding, OneFramePerCallInEveryMode) {
  struct {
    int mode, channels, floats;
  } const cases[] = {{0, 1, 160}, {1, 1, 320}, {2, 1, 640}, {0, 2, 320}, {1, 2, 640}, {2, 2, 1280}};
  for (const auto& c : cases) {
    const DecodedFrames frames = DecodeAndCompare(SpeexChain(SimpleChain(c.mode, c.channels, 6)));
    EXPECT_EQ(frames.counts, std::vector<int>(6, c.floats)) << "mode " << c.mode << " channels " << c.channels;
  }
}

TEST_F(Decoding, DecodesEveryFrameOfEveryPacket) {
  ChainPlan plan = SimpleChain(1, 1, 3);
  plan.header.framesPerPacket = 2;
  plan.packetsPerPage = 2;
  // Three packets of two frames: six frames, whatever the granule positions say.
  EXPECT_EQ(DecodeAndCompare(SpeexChain(plan)).counts.size(), 6u);
}

TEST_F(Decoding, ZeroFramesPerPacketYieldsNoSamples) {
  ChainPlan plan = SimpleChain(0, 1, 4);
  plan.header.framesPerPacket = 0;
  auto reader = Open(Write(SpeexChain(plan)));
  const DecodedFrames frames = DecodeAll(*reader);
  EXPECT_TRUE(frames.counts.empty());
  EXPECT_EQ(frames.last, 0);
}

TEST_F(Decoding, FramesPerPacketStopsWhereThePacketsBitsEnd) {
  // Headers that claim more frames than the packets hold, up to the largest count: each packet
  // still gives just the frames it carries (here three), and decoding ends promptly.
  for (int claimed : {4, 10, 1000, INT32_MAX}) {
    ChainPlan plan = SimpleChain(1, 2, 5);
    plan.header.framesPerPacket = claimed;
    plan.encodeFramesPerPacket = 3;
    const DecodedFrames frames = DecodeAndCompare(SpeexChain(plan));
    EXPECT_EQ(frames.counts, std::vector<int>(15, 640)) << claimed;
  }
}

// Zero bits decode as valid frames of 5 bits, so a header that claims near 2^31 frames per
// packet would let one packet of zeros expand without end. Every packet delivers up to
// kMaxFramesPerPacket frames; frames past those only while its page's granule advance, and
// kGranuleSlackFrames frames more, account for them.
TEST_F(Decoding, FramesPastTenPerPacketNeedTheirPagesGranules) {
  constexpr int64_t kFrame = 640;
  struct {
    const char* name;
    std::vector<int64_t> granules;  // of each packet's page; -1 for none
    size_t frames;
  } const cases[] = {
      {"granule 1000", {1000}, 10},
      {"granule of 30 frames", {30 * kFrame}, 30 + kGranuleSlackFrames},
      {"granule a sample short of 31 frames", {31 * kFrame - 1}, 30 + kGranuleSlackFrames},
      {"granules of a frame each", {kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}, 4 * 10},
      {"granules of 20 frames each", {20 * kFrame, 40 * kFrame, 60 * kFrame}, 3 * (20 + kGranuleSlackFrames)},
      {"granules that go back", {40 * kFrame, 20 * kFrame, 30 * kFrame}, (40 + kGranuleSlackFrames) + 10 + (10 + kGranuleSlackFrames)},
      {"no granule", {-1}, 10},
      {"no granules, three packets", {-1, -1, -1}, 3 * 10},
      {"granule 2^62", {int64_t{1} << 62}, 100000 * 8 / 5},  // as many as the packet's bits hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields header;
    header.mode = 2;
    header.rate = 32000;
    header.channels = 2;
    header.framesPerPacket = INT32_MAX;
    auto reader = Open(Write(ZerosChain(1, header, 100000, c.granules)));
    const DecodedFrames frames = DecodeAll(*reader);
    EXPECT_EQ(frames.last, 0);
    EXPECT_EQ(frames.counts.size(), c.frames);
  }
}

TEST_F(Decoding, PacketsWithoutAFrameYieldNothing) {
  // Audio packets of nothing, of a lone terminator and of junk: libspeex finds no frame (or
  // stops at the junk), so no stale samples are delivered for them.
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0}};
  const std::vector<Bytes> audio = EncodeAudioPackets(0, 1, 2, 1);
  packets.push_back({audio[0], 160});
  packets.push_back({{}, 320});
  packets.push_back({{0x7F}, 480});  // 0 1111: a terminator
  packets.push_back({{0xFF, 0xFF, 0xFF}, 640});
  packets.push_back({audio[1], 800, false, true});
  const DecodedFrames frames = DecodeAndCompare(OggPages(1, packets));
  EXPECT_GE(frames.counts.size(), 2u);
  EXPECT_LE(frames.counts.size(), 3u);
}

TEST_F(Decoding, AChainWithoutAudioGivesNothing) {
  auto reader = Open(Write(OggPages(1, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0, false, true}})));
  float frame[kMaxFrameFloats];
  EXPECT_EQ(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->DecodeNextFrame(frame), 0);
}

TEST_F(Decoding, ChainsFollowOneAnother) {
  // Wideband then narrowband: frames shrink from 320 to 160 at the boundary.
  DecodedFrames frames = DecodeAndCompare(Concat({SpeexChain(SimpleChain(1, 1, 3, 1)), SpeexChain(SimpleChain(0, 1, 2, 2))}));
  EXPECT_EQ(frames.counts, (std::vector<int>{320, 320, 320, 160, 160}));
  // Mono then stereo: all mono.
  frames = DecodeAndCompare(Concat({SpeexChain(SimpleChain(0, 1, 2, 1)), SpeexChain(SimpleChain(0, 2, 2, 2))}));
  EXPECT_EQ(frames.counts, std::vector<int>(4, 160));
  // Stereo then mono: all stereo pairs, the mono chain spread by the first chain's state.
  frames = DecodeAndCompare(Concat({SpeexChain(SimpleChain(2, 2, 2, 1)), SpeexChain(SimpleChain(1, 1, 2, 2))}));
  EXPECT_EQ(frames.counts, (std::vector<int>{1280, 1280, 640, 640}));
}

TEST_F(Decoding, TheCurrentChainMovesOnAtEachEndOfStream) {
  const std::string path = Write(Concat({SpeexChain(SimpleChain(0, 1, 2, 1)), SpeexChain(SimpleChain(0, 1, 2, 2))}));
  StreamWatch watch;
  auto reader = OpenWatchedReader(path, &watch);
  float frame[kMaxFrameFloats];
  ASSERT_GT(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->CurrentChain(), 0);
  ASSERT_GT(reader->DecodeNextFrame(frame), 0);
  ASSERT_GT(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->CurrentChain(), 1);
  ASSERT_GT(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->CurrentChain(), 2);
  // The end stays the end and moves nothing.
  const int64_t position = watch.position;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->CurrentChain(), 2);
  EXPECT_EQ(watch.position, position);
  EXPECT_EQ(position, static_cast<int64_t>(ReadFileBytes(path).size()));
}

TEST_F(Decoding, AnEndOfStreamOnTheCommentPacketEndsItsChain) {
  // A chain without audio whose comment packet ends its stream, then a chain that has audio:
  // the second is decoded with its own header (wideband frames).
  const Bytes silent = OggPages(1, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0, false, true}});
  const DecodedFrames frames = DecodeAndCompare(Concat({silent, SpeexChain(SimpleChain(1, 1, 2, 2))}));
  EXPECT_EQ(frames.counts, (std::vector<int>{320, 320}));
}

TEST_F(Decoding, AChainThatRestartsOnTheSameSerialDecodesAsTwoChains) {
  // A second chain on the same serial number without an end-of-stream mark between them: its
  // header arrives inside the running stream. It starts the next chain (and its decoder), its
  // comment packet is no sound and its first audio packet is, just as when the first chain ends
  // with its mark and the second has a serial number of its own.
  ChainPlan first = SimpleChain(0, 1, 3, 5), second = SimpleChain(1, 1, 3, 5);
  first.endsStream = false;
  const Bytes restart = Concat({SpeexChain(first), SpeexChain(second)});
  first.endsStream = true;
  second.serial = 6;
  const Bytes chained = Concat({SpeexChain(first), SpeexChain(second)});
  auto reader = Open(Write(restart));
  ASSERT_EQ(reader->ChainCount(), 2);
  const DecodedFrames frames = DecodeAll(*reader);
  EXPECT_EQ(frames.last, 0);
  EXPECT_EQ(frames.counts, (std::vector<int>{160, 160, 160, 320, 320, 320}));
  EXPECT_EQ(frames.samples, DecodeAll(*Open(Write(chained))).samples);
}

TEST_F(Decoding, ATruncatedFileGivesTheFramesOfItsCompletePages) {
  const Bytes whole = SpeexChain(SimpleChain(0, 1, 6));
  const std::vector<PageSpan> pages = SplitPages(whole);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(pages.back().offset + pages.back().length / 2));
  auto reader = Open(Write(cut));
  EXPECT_EQ(DecodeAll(*reader).counts.size(), 5u);
}

TEST_F(Decoding, AFileOfWholeReads) {
  // Grow the vendor text until the file is a multiple of 200 bytes long.
  ChainPlan plan = SimpleChain(0, 1, 8);
  Bytes file = SpeexChain(plan);
  while (file.size() % 200 != 0) {
    plan.vendor += "x";
    file = SpeexChain(plan);
  }
  EXPECT_EQ(DecodeAndCompare(file).counts.size(), 8u);
}

TEST_F(Decoding, APageAfterJunkInTheLastReadIsDecoded) {
  const Bytes chain = SpeexChain(SimpleChain(0, 1, 3));
  const std::vector<PageSpan> pages = SplitPages(chain);
  const auto last = static_cast<std::ptrdiff_t>(pages.back().offset);
  const Bytes file = Concat({Bytes(chain.begin(), chain.begin() + last), Text("junk"), Bytes(chain.begin() + last, chain.end())});
  EXPECT_EQ(DecodeAndCompare(file).counts.size(), 3u);
}

TEST_F(Decoding, BitstreamVersionsOtherThanTheModesAreRefusedAtSetUp) {
  for (const ReadFailure failure : {ReadFailure::kOlderVersion, ReadFailure::kNewerVersion}) {
    ChainPlan plan = SimpleChain(1, 1, 20);
    plan.header.bitstreamVersion = failure == ReadFailure::kOlderVersion ? 3 : 5;
    StreamWatch watch;
    auto reader = OpenWatchedReader(Write(SpeexChain(plan)), &watch);
    ASSERT_TRUE(reader->opened());  // the scan accepts it
    float frame[kMaxFrameFloats];
    EXPECT_EQ(reader->DecodeNextFrame(frame), -1);
    EXPECT_EQ(reader->failure(), failure);
    // Later calls stay failed at the first frame to decode: they neither start over nor read on.
    EXPECT_EQ(reader->DecodeNextFrame(frame), -1);
    const int64_t position = watch.position;
    EXPECT_EQ(reader->DecodeNextFrame(frame), -1);
    EXPECT_EQ(reader->DecodeNextFrame(frame), -1);
    EXPECT_EQ(watch.position, position);
    EXPECT_EQ(reader->CurrentChain(), 0);
  }
}

TEST_F(Decoding, ALaterChainThatCannotBeSetUpEndsDecodingThere) {
  ChainPlan bad = SimpleChain(0, 1, 2, 2);
  bad.header.bitstreamVersion = 5;
  auto reader = Open(Write(Concat({SpeexChain(SimpleChain(0, 1, 2, 1)), SpeexChain(bad)})));
  const DecodedFrames frames = DecodeAll(*reader);
  EXPECT_EQ(frames.counts.size(), 2u);
  EXPECT_EQ(frames.last, -1);
  EXPECT_EQ(reader->failure(), ReadFailure::kNewerVersion);
}

}  // namespace
