// The scan and the chain table: chains, page index, granules, compressed bytes, the queries,
// and the files the scan refuses with each of its texts.
#include <gtest/gtest.h>

#include <algorithm>

#include <ogg/ogg.h>

#include "ogg_build.h"
#include "reader/comments.h"
#include "reader/read_failure.h"
#include "reader_harness.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// A chain of one page per granule position, whose silent frames deliver what the granules count
// (ogg_build.h).
Bytes Chain(int serial, const std::vector<int64_t>& granules, bool endsStream = true,
            HeaderFields header = {}, size_t audioBytes = 20) {
  return SilentChain(serial, granules, endsStream, header, audioBytes);
}

class ChainTable : public ::testing::Test {
 protected:
  std::unique_ptr<SpeexStreamReader> Open(const Bytes& file) {
    const std::string path = dir_.File("file" + std::to_string(next_++) + ".spx");
    WriteFileBytes(path, file);
    return OpenReader(path);
  }
  std::unique_ptr<SpeexStreamReader> OpenOk(const Bytes& file) {
    auto reader = Open(file);
    EXPECT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
    return reader;
  }
  TempDir dir_;
  int next_ = 0;
};

TEST_F(ChainTable, ThreeChainsAddUpTheirGranules) {
  const Bytes file = Concat({Chain(1, {160}), Chain(2, {320}), Chain(3, {80})});
  auto reader = OpenOk(file);
  ASSERT_EQ(reader->ChainCount(), 3);
  const int64_t end[] = {160, 480, 560}, start[] = {0, 160, 480}, samples[] = {160, 320, 80};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader->ChainEndGranule(i), end[i]) << i;
    EXPECT_EQ(reader->ChainStartGranule(i), start[i]) << i;
    EXPECT_EQ(reader->ChainSamples(i), samples[i]) << i;
    EXPECT_EQ(reader->ChainDurationMs(i), samples[i] * 1000 / 8000) << i;
  }
  // Between neighbours with entries, the last granules differ by the later chain's length.
  EXPECT_EQ(reader->ChainEndGranule(2) - reader->ChainEndGranule(1), 80);
}

// A chain of audio packets of `frames` silent frames each under a header of `framesPerPacket`,
// whose pages carry the given granule positions (-1: none), one packet a page.
Bytes FramesChain(int mode, int framesPerPacket, int frames, const std::vector<int64_t>& granules) {
  HeaderFields header;
  header.mode = mode;
  header.rate = 8000 << mode;
  header.framesPerPacket = framesPerPacket;
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("v"), 0}};
  for (const int64_t granule : granules) packets.push_back({SilentFramesPacket(frames), granule});
  packets.back().endsStream = true;
  return OggPages(1, packets);
}

// A chain declares its granule span where that lies between what its frames deliver and that
// less its last packet and the codec's delay ((frames per packet + 2) frames); anywhere else,
// what they deliver: cuts, captures, restarted or missing granules count their frames.
TEST_F(ChainTable, DeclaresItsGranuleSpanOnlyWhereItAgreesWithItsFrames) {
  struct {
    const char* name;
    Bytes file;
    int64_t delivered, declared;
  } const cases[] = {
      {"the span of its frames", FramesChain(0, 1, 1, {160, 320, 480, 640, 800}), 800, 800},
      {"its last packet and the delay short of them", FramesChain(0, 1, 1, {160, 320}), 320, 320},
      {"as far short as that may be", FramesChain(0, 1, 1, {0, 0, 0, 0, 320}), 800, 320},
      {"a sample further short", FramesChain(0, 1, 1, {0, 0, 0, 0, 319}), 800, 800},
      {"a sample past them", FramesChain(0, 1, 1, {160, 320, 480, 640, 801}), 800, 800},
      {"no granule at all", FramesChain(0, 1, 1, {-1, -1, -1, -1, -1}), 800, 800},
      {"a capture that joined its stream a second in", FramesChain(0, 1, 1, {8160, 8320, 8480}), 480, 480},
      {"granules that go back", FramesChain(0, 1, 1, {160, 320, 480, 640, 160}), 800, 800},
      {"ten frames a packet, the last packet short", FramesChain(0, 10, 10, {1600, 1920}), 3200, 1920},
      {"ten frames a packet, further short", FramesChain(0, 10, 10, {1600, 1279}), 3200, 3200},
      {"frames the header's count does not reach", FramesChain(0, 2, 5, {320, 640}), 640, 640},
      {"wideband frames", FramesChain(1, 1, 1, {320, 640, 960}), 960, 960},
      {"wideband, short by three of its frames", FramesChain(1, 1, 1, {0, 0, 0, 0, 0, 960}), 1920, 960},
      {"wideband, further short", FramesChain(1, 1, 1, {0, 0, 0, 0, 0, 959}), 1920, 1920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = OpenOk(c.file);
    EXPECT_EQ(reader->chains()[0].deliveredSamples, c.delivered);
    EXPECT_EQ(reader->ChainSamples(0), c.declared);
    EXPECT_EQ(static_cast<int64_t>(DecodeAll(*reader).samples.size()), c.delivered);
  }
  // Each chain by its own rule: the first declares its span, the second (a capture) its frames.
  auto chains = OpenOk(Concat({Chain(1, {160, 320}), FramesChain(0, 1, 1, {8160, 8320})}));
  EXPECT_EQ(chains->ChainStartGranule(1), 320);
  EXPECT_EQ(chains->ChainEndGranule(1), 320 + 8320);
  EXPECT_EQ(chains->ChainSamples(0), 320);
  EXPECT_EQ(chains->ChainSamples(1), 320);
}

TEST_F(ChainTable, IndexesEveryAudioPageWithAGranule) {
  const Bytes file = Chain(7, {160, 320, 480, 640, 800}, true, {}, 150);
  auto reader = OpenOk(file);
  const ChainRecord& chain = reader->chains()[0];
  ASSERT_EQ(chain.pages.size(), 5u);
  const std::vector<PageSpan> pages = SplitPages(file);
  ASSERT_EQ(pages.size(), 7u);  // header, comment, five audio pages
  int64_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(chain.pages[static_cast<size_t>(i)].granule, 160 * (i + 1)) << i;
    bytes += static_cast<int64_t>(pages[static_cast<size_t>(i) + 2].length);
  }
  // Only the indexed audio pages count, not the header and comment pages.
  EXPECT_EQ(reader->ChainBytes(0), bytes);
}

TEST_F(ChainTable, OneChainOfAWholeSecondAndItsBitrate) {
  // One indexed audio page of exactly 1000 bytes (27 + 4 lacing values + 969) ending at
  // granule 8001.
  const Bytes file = Chain(1, {0, 8001}, true, {}, 969);
  auto reader = OpenOk(file);
  EXPECT_EQ(reader->ChainSamples(0), 8001);
  EXPECT_EQ(reader->ChainDurationMs(0), 1000);
  EXPECT_EQ(reader->TotalDurationMs(), 1000);
  EXPECT_EQ(reader->ChainBytes(0), 1000);
  EXPECT_DOUBLE_EQ(reader->AverageBitrate(), 8000.0);
}

TEST_F(ChainTable, RateZeroGivesNoDurationAndNoBitrate) {
  HeaderFields header;
  header.rate = 0;
  auto reader = OpenOk(Chain(1, {0, 8000}, true, header));
  EXPECT_EQ(reader->ChainRate(0), 0);
  EXPECT_EQ(reader->ChainSamples(0), 8000);
  EXPECT_EQ(reader->ChainDurationMs(0), 0);
  EXPECT_EQ(reader->TotalDurationMs(), 0);
  EXPECT_EQ(reader->AverageBitrate(), 0.0);
}

TEST_F(ChainTable, AChainWithoutAudioHasAnEmptyIndex) {
  auto single = OpenOk(Chain(1, {}));
  EXPECT_EQ(single->chains()[0].pages.size(), 0u);
  EXPECT_EQ(single->ChainEndGranule(0), 0);
  EXPECT_EQ(single->ChainSamples(0), 0);
  EXPECT_EQ(single->AverageBitrate(), 0.0);

  // Between chains it ends where it starts: it counts nothing, and its successor starts there.
  auto middle = OpenOk(Concat({Chain(1, {160}), Chain(2, {}), Chain(3, {80})}));
  ASSERT_EQ(middle->ChainCount(), 3);
  EXPECT_EQ(middle->ChainStartGranule(1), 160);
  EXPECT_EQ(middle->ChainEndGranule(1), 160);
  EXPECT_EQ(middle->ChainSamples(1), 0);
  EXPECT_EQ(middle->ChainStartGranule(2), 160);
  EXPECT_EQ(middle->ChainEndGranule(2), 240);
  EXPECT_EQ(middle->ChainSamples(2), 80);
}

TEST_F(ChainTable, QueriesOfTheCurrentChainAndPastTheEnd) {
  HeaderFields second;
  second.rate = 16000;
  second.mode = 1;
  second.channels = 2;
  auto reader = OpenOk(Concat({Chain(1, {160}), Chain(2, {640}, true, second)}));
  EXPECT_EQ(reader->CurrentChain(), 0);
  EXPECT_EQ(reader->ChainRate(-1), 8000);
  EXPECT_EQ(reader->ChainChannels(-1), 1);
  EXPECT_EQ(reader->ChainRate(1), 16000);
  EXPECT_EQ(reader->ChainChannels(1), 2);
  EXPECT_EQ(reader->ChainHeader(2), nullptr);
  EXPECT_EQ(reader->ChainSamples(2), 0);
  EXPECT_EQ(reader->ChainRate(2), 0);
  EXPECT_EQ(reader->ChainBytes(5), 0);
  // Decoding moves the current chain on; once it has passed the last chain, that is none.
  float frame[kMaxFrameFloats];
  ASSERT_EQ(reader->DecodeNextFrame(frame), 160);  // the first chain's one frame
  while (reader->CurrentChain() == 0) ASSERT_GE(reader->DecodeNextFrame(frame), 0);
  EXPECT_EQ(reader->CurrentChain(), 1);
  EXPECT_EQ(reader->ChainSamples(-1), 640);
  EXPECT_EQ(reader->ChainStartGranule(-1), 160);
  while (reader->DecodeNextFrame(frame) > 0) {
  }
  EXPECT_EQ(reader->CurrentChain(), 2);
  EXPECT_EQ(reader->ChainHeader(-1), nullptr);
  EXPECT_EQ(reader->ChainSamples(-1), 0);
  EXPECT_EQ(reader->ChainDurationMs(-1), 0);
}

TEST_F(ChainTable, HeaderFieldsAsLibspeexReadsThem) {
  HeaderFields none, many, longer;
  none.channels = 0;
  many.channels = 5;
  longer.length = 81;  // only the first 80 bytes are used
  auto reader = OpenOk(Concat({Chain(1, {160}, true, none), Chain(2, {160}, true, many),
                               Chain(3, {160}, true, longer)}));
  EXPECT_EQ(reader->ChainChannels(0), 1);
  EXPECT_EQ(reader->ChainChannels(1), 2);
  EXPECT_EQ(reader->ChainChannels(2), 1);
}

TEST_F(ChainTable, OnlyTheFollowedStreamIsIndexed) {
  // Another logical stream's pages interleaved with the chain's: they yield nothing.
  const std::vector<PageSpan> speexPages = SplitPages(Chain(1, {160, 320, 480}));
  const Bytes speex = Chain(1, {160, 320, 480});
  const Bytes other = OggPages(99, {{Text("other stream head"), 0, true}, {Bytes(30, 1), 500},
                                    {Bytes(30, 2), 1000}, {Bytes(30, 3), 1500}});
  const std::vector<PageSpan> otherPages = SplitPages(other);
  Bytes mixed;
  for (size_t i = 0; i < speexPages.size(); ++i) {
    mixed.insert(mixed.end(), speex.begin() + speexPages[i].offset,
                 speex.begin() + speexPages[i].offset + speexPages[i].length);
    if (i < otherPages.size())
      mixed.insert(mixed.end(), other.begin() + otherPages[i].offset,
                   other.begin() + otherPages[i].offset + otherPages[i].length);
  }
  auto reader = OpenOk(mixed);
  ASSERT_EQ(reader->ChainCount(), 1);
  EXPECT_EQ(reader->chains()[0].pages.size(), 3u);
  EXPECT_EQ(reader->ChainEndGranule(0), 480);
}

TEST_F(ChainTable, AChainAfterOneWithoutEndOfStreamIsNotSeen) {
  auto reader = OpenOk(Concat({Chain(1, {160}, false), Chain(2, {320})}));
  EXPECT_EQ(reader->ChainCount(), 1);
  EXPECT_EQ(reader->ChainEndGranule(0), 160);
}

TEST_F(ChainTable, PagesThatCompleteNoPacketAddNothing) {
  // A 70000-byte packet spans two pages; only the page that completes it is indexed.
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0},
                                     {Bytes(70000, 7), 160, false, true}};
  const Bytes file = OggPages(1, packets);
  const std::vector<PageSpan> pages = SplitPages(file);
  ASSERT_EQ(pages.size(), 4u);
  auto reader = OpenOk(file);
  ASSERT_EQ(reader->chains()[0].pages.size(), 1u);
  EXPECT_EQ(reader->ChainBytes(0), static_cast<int64_t>(pages[3].length));
}

TEST_F(ChainTable, ParsesEachChainsComments) {
  std::vector<PacketPlan> first = {{SpeexHeaderPacket({}), 0, true},
                                   {CommentPacket("vendor one", {"TITLE=First"}), 0},
                                   {Bytes(10, 1), 160, false, true}};
  std::vector<PacketPlan> second = {{SpeexHeaderPacket({}), 0, true},
                                    {Concat({Le32(500), Text("cut")}), 0},  // refused
                                    {Bytes(10, 1), 160, false, true}};
  auto reader = OpenOk(Concat({OggPages(1, first), OggPages(2, second)}));
  ASSERT_EQ(reader->ChainCount(), 2);
  ASSERT_EQ(reader->chains()[0].comments.size(), 2u);
  EXPECT_EQ(reader->chains()[0].comments[0].value, "vendor one");
  EXPECT_EQ(reader->chains()[0].comments[1].key, "TITLE");
  EXPECT_EQ(reader->chains()[0].comments[1].value, "First");
  // A comment packet that does not parse leaves its chain without comments; the file opens.
  EXPECT_TRUE(reader->chains()[1].comments.empty());
}

// A chain that follows one without an end-of-stream mark on the same serial number is a chain of
// its own: its comments are parsed, its packets numbered from its header, its granules counted
// from its start.
TEST_F(ChainTable, AChainThatRestartsOnTheSameSerialIsAChainOfItsOwn) {
  std::vector<PacketPlan> second = {{SpeexHeaderPacket({}), 0, true},
                                    {CommentPacket("vendor two", {"TITLE=Second"}), 0},
                                    {SilentFramesPacket(1), 160},
                                    {SilentFramesPacket(1), 320, false, true}};
  auto reader = OpenOk(Concat({Chain(7, {160, 320}, false), OggPages(7, second)}));
  ASSERT_EQ(reader->ChainCount(), 2);
  ASSERT_EQ(reader->chains()[1].comments.size(), 2u);
  EXPECT_EQ(reader->chains()[1].comments[1].value, "Second");
  EXPECT_EQ(reader->chains()[1].audioPackets, 2);
  EXPECT_EQ(reader->ChainStartGranule(1), 320);
  EXPECT_EQ(reader->ChainEndGranule(1), 640);
  EXPECT_EQ(reader->ChainSamples(1), 320);
  EXPECT_EQ(reader->chains()[1].deliveredSamples, 320);
}

TEST_F(ChainTable, AFileOfWholeReadsEndsWithAnEmptyRead) {
  // Grow the vendor text until the file is a multiple of 200 bytes long.
  Bytes file;
  for (std::string vendor = "v"; ; vendor += "x") {
    file = OggPages(1, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket(vendor), 0},
                        {Bytes(40, 3), 160}, {Bytes(40, 4), 320, false, true}});
    if (file.size() % 200 == 0) break;
  }
  auto reader = OpenOk(file);
  EXPECT_EQ(reader->chains()[0].pages.size(), 2u);
  EXPECT_EQ(reader->ChainEndGranule(0), 320);
}

TEST_F(ChainTable, APageAfterJunkInTheLastReadIsStillFound) {
  const Bytes chain = Chain(1, {160, 320}, true, {}, 30);
  const std::vector<PageSpan> pages = SplitPages(chain);
  const Bytes lastPage(chain.begin() + static_cast<std::ptrdiff_t>(pages.back().offset), chain.end());
  const Bytes file = Concat({Bytes(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(pages.back().offset)),
                             Text("junk!"), lastPage});
  // The junk and the page after it both arrive with the file's last read.
  ASSERT_GE(pages.back().offset, (file.size() - 1) / 200 * 200);
  auto reader = OpenOk(file);
  EXPECT_EQ(reader->chains()[0].pages.size(), 2u);
  EXPECT_EQ(reader->ChainEndGranule(0), 320);
}

TEST_F(ChainTable, RewindsTheStreamForDecoding) {
  const std::string path = dir_.File("rewound.spx");
  WriteFileBytes(path, Chain(1, {160, 320}));
  StreamWatch watch;
  auto reader = OpenWatchedReader(path, &watch);
  ASSERT_TRUE(reader->opened());
  EXPECT_EQ(watch.position, 0);
}

// A stream that reads a file's bytes but cannot go back to its start.
class ForwardOnlyStream final : public ByteStream {
 public:
  explicit ForwardOnlyStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint32_t Read(void* buffer, uint32_t count) override {
    const uint32_t take = std::min<uint32_t>(count, static_cast<uint32_t>(bytes_.size() - position_));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), take, static_cast<uint8_t*>(buffer));
    position_ += take;
    return take;
  }
  int64_t Seek(int64_t) override { return -1; }
  int64_t Tell() override { return static_cast<int64_t>(position_); }

 private:
  Bytes bytes_;
  size_t position_ = 0;
};

// Decoding reads the file again from its start: a stream that cannot go back there is refused,
// not opened to deliver nothing of what it declares.
TEST_F(ChainTable, AStreamThatCannotRewindIsNotOpened) {
  SpeexStreamReader reader(std::make_unique<ForwardOnlyStream>(Chain(1, {160, 320})));
  EXPECT_FALSE(reader.opened());
  EXPECT_EQ(reader.failure(), ReadFailure::kCannotRewind);
}

TEST_F(ChainTable, GranulesFromTheFileCannotOverflow) {
  const int64_t big = int64_t{1} << 62;
  auto reader = OpenOk(Concat({Chain(1, {0, big}), Chain(2, {0, big}), Chain(3, {0, big})}));
  EXPECT_EQ(reader->ChainEndGranule(0), big);
  EXPECT_EQ(reader->ChainEndGranule(1), INT64_MAX);  // held at the limit
  EXPECT_EQ(reader->ChainEndGranule(2), INT64_MAX);
  // Spans far past what their 1000 frames deliver: each declares those.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader->ChainSamples(i), 160000) << i;
  EXPECT_EQ(reader->TotalDurationMs(), 3 * 20000);
}

struct RefusalCase {
  const char* name;
  Bytes file;
  ReadFailure failure;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

HeaderFields Header(int mode, size_t length = 80) {
  HeaderFields header;
  header.mode = mode;
  header.length = length;
  return header;
}

class ScanRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ScanRefuses, WithItsReason) {
  TempDir dir;
  const std::string path = dir.File("refused.spx");
  WriteFileBytes(path, GetParam().file);
  auto reader = OpenReader(path);
  EXPECT_FALSE(reader->opened());
  EXPECT_EQ(reader->failure(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScanRefuses,
    ::testing::Values(
        RefusalCase{"empty", {}, ReadFailure::kNotSpeex},
        RefusalCase{"no_ogg_page", Text(std::string(3000, 'x')), ReadFailure::kNotSpeex},
        RefusalCase{"first_page_without_beginning_flag",
                    [] {
                      // No beginning-of-stream mark anywhere: no chain, and packet 1 is not parsed.
                      return WithoutBeginFlag(OggPages(1, {{SpeexHeaderPacket({}), 0}, {CommentPacket("v"), 0}}));
                    }(),
                    ReadFailure::kNotSpeex},
        RefusalCase{"first_stream_not_speex", OggPages(1, {{Text("\x01vorbis not speex"), 0, true}}),
                    ReadFailure::kCannotReadHeader},
        RefusalCase{"second_chain_not_speex",
                    Concat({Chain(1, {160}), OggPages(2, {{Text("OpusHead........"), 0, true}})}),
                    ReadFailure::kCannotReadHeader},
        RefusalCase{"header_of_79_bytes", Chain(1, {160}, true, Header(0, 79)), ReadFailure::kCannotReadHeader},
        RefusalCase{"mode_3", Chain(1, {160}, true, Header(3)), ReadFailure::kCannotReadHeader},
        RefusalCase{"mode_minus_1", Chain(1, {160}, true, Header(-1)), ReadFailure::kCannotReadHeader},
        RefusalCase{"tiny_first_packet", OggPages(1, {{Text("Spe"), 0, true}}), ReadFailure::kCannotReadHeader}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ReaderConstruction, WithoutAStreamStaysNotOpened) {
  SpeexStreamReader reader(nullptr);
  EXPECT_FALSE(reader.opened());
  EXPECT_EQ(reader.ChainCount(), 0);
  EXPECT_EQ(reader.TotalDurationMs(), 0);
  EXPECT_EQ(reader.AverageBitrate(), 0.0);
  float frame[kMaxFrameFloats];
  EXPECT_EQ(reader.DecodeNextFrame(frame), -1);
}

}  // namespace
