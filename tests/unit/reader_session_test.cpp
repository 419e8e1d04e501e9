// The input session's entry points as the host calls them: open, reads of any size forming one
// unbroken byte stream, the decoded size, the options word and the description texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host/entry_points.h"
#include "host/options_word.h"
#include "module_input.h"
#include "ogg_build.h"
#include "reader/stream_reader.h"
#include "reader/input_session.h"
#include "reference_decode.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// The module's input as these tests look at it: the samples, and what waits between calls.
class Input : public ModuleInput {
 public:
  using ModuleInput::ModuleInput;
  ~Input() { EXPECT_FALSE(overran()) << "a read wrote past what it reported"; }

  std::string Description() {
    char text[256];
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(FilterOptionsString(handle(), text), kDefaultOptionsWord);
    const size_t length = strnlen(text, sizeof text);
    EXPECT_LT(length, static_cast<size_t>(kDescriptionSize));
    return std::string(text, length);
  }
};

Bytes FloatBytes(const std::vector<float>& samples) {
  Bytes bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A chain of filler audio pages, which hold no frame, with given page sizes and granules.
Bytes FillerChain(int serial, HeaderFields header, const std::vector<std::pair<size_t, int64_t>>& pages) {
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("v"), 0}};
  for (size_t i = 0; i < pages.size(); ++i) {
    PacketPlan audio{Bytes(pages[i].first, 0x55), pages[i].second};
    audio.endsStream = i + 1 == pages.size();
    packets.push_back(audio);
  }
  if (pages.empty()) packets.back().endsStream = true;
  return OggPages(serial, packets);
}

class InputSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptors_ = OpenDescriptorCount(); }
  void TearDown() override { EXPECT_EQ(OpenDescriptorCount(), descriptors_) << "a file handle leaked"; }
  std::string Write(const Bytes& file) {
    const std::string path = dir_.File("file" + std::to_string(next_++) + ".spx");
    WriteFileBytes(path, file);
    return path;
  }
  TempDir dir_;
  int next_ = 0;
  int descriptors_ = 0;
};

TEST_F(InputSessionTest, OpenReportsTheFirstChain) {
  const std::string path = Write(Concat({SpeexChain(SimpleChain(1, 2, 3, 1)), SpeexChain(SimpleChain(0, 1, 3, 2))}));
  Input input(path);
  ASSERT_TRUE(input);
  EXPECT_EQ(input.rate, 16000);
  EXPECT_EQ(input.bits, 32);
  EXPECT_EQ(input.channels, 2);
  EXPECT_EQ(input.chunk, 16000);
  EXPECT_EQ(FilterOptions(input.handle()), 0x80000038u);
  // Between calls the block is unlocked.
  EXPECT_EQ(GlobalFlags(input.handle()) & GMEM_LOCKCOUNT, 0u);
}

TEST_F(InputSessionTest, RefusedFilesGiveNoHandleAndKeepNothing) {
  HeaderFields bad;
  bad.length = 79;
  LONG rate = 0, chunk = 0;
  WORD bits = 0, channels = 0;
  for (const std::string& path : {Write({}), Write(Text("no ogg here at all")),
                                  Write(FillerChain(1, bad, {{10, 160}})), dir_.File("missing.spx")}) {
    EXPECT_EQ(OpenFilterInput(path.c_str(), &rate, &bits, &channels, 0, &chunk), nullptr) << path;
  }
  EXPECT_EQ(OpenFilterInput(nullptr, &rate, &bits, &channels, 0, &chunk), nullptr);
  EXPECT_EQ(OpenFilterInput(dir_.path().c_str(), &rate, &bits, &channels, 0, &chunk), nullptr);
}

TEST_F(InputSessionTest, RequestsOfAnySizeFormOneUnbrokenStream) {
  const std::string path = Write(Concat({SpeexChain(SimpleChain(0, 1, 30, 1)), SpeexChain(SimpleChain(1, 1, 10, 2))}));
  const Bytes expected = FloatBytes(ReferenceDecode(path).samples);
  ASSERT_FALSE(expected.empty());
  for (LONG size : {3, 1000, 16000, 1}) {
    Input input(path);
    EXPECT_EQ(input.ReadAll([size] { return size; }), expected) << "requests of " << size;
  }
  std::mt19937 random(4);
  std::uniform_int_distribution<LONG> sizes(1, 7000);
  Input input(path);
  EXPECT_EQ(input.ReadAll([&] { return sizes(random); }), expected) << "random requests";
}

TEST_F(InputSessionTest, AFrameThatDoesNotFitWaitsForTheNextCall) {
  const std::string path = Write(SpeexChain(SimpleChain(0, 1, 60)));  // 640 bytes per frame
  const Bytes expected = FloatBytes(ReferenceDecode(path).samples);
  {
    Input input(path);
    // 16000 bytes are exactly 25 frames: nothing waits, and the next call starts a frame.
    EXPECT_EQ(input.Read(16000), Bytes(expected.begin(), expected.begin() + 16000));
    EXPECT_EQ(input.Read(640), Bytes(expected.begin() + 16000, expected.begin() + 16640));
  }
  {
    Input input(path);
    // 1000 bytes: one frame and 360 bytes of the next; the next call starts with its other 280.
    EXPECT_EQ(input.Read(1000), Bytes(expected.begin(), expected.begin() + 1000));
    EXPECT_EQ(input.Read(280), Bytes(expected.begin() + 1000, expected.begin() + 1280));
    EXPECT_EQ(input.Read(640), Bytes(expected.begin() + 1280, expected.begin() + 1920));
  }
  {
    Input input(path);
    // 3 bytes: the first three bytes of the first float; the next call starts with its fourth.
    EXPECT_EQ(input.Read(3), Bytes(expected.begin(), expected.begin() + 3));
    EXPECT_EQ(input.Read(2), Bytes(expected.begin() + 3, expected.begin() + 5));
  }
}

TEST_F(InputSessionTest, ARequestOfNothingDecodesNothing) {
  const std::string path = Write(SpeexChain(SimpleChain(0, 1, 4)));
  Input input(path);
  EXPECT_TRUE(input.Read(0).empty());
  EXPECT_TRUE(input.Read(-5).empty());
  EXPECT_EQ(ReadFilterInput(input.handle(), nullptr, 100), 0u);
  // Nothing was taken from the file: everything comes after them.
  EXPECT_EQ(input.Read(16000), FloatBytes(ReferenceDecode(path).samples));
}

TEST_F(InputSessionTest, TheEndIsAShortReadThenNothing) {
  Input input(Write(SpeexChain(SimpleChain(0, 1, 4))));
  EXPECT_EQ(input.Read(16000).size(), 4u * 640);
  EXPECT_TRUE(input.Read(16000).empty());
  EXPECT_TRUE(input.Read(3).empty());
}

TEST_F(InputSessionTest, ADecodingFailureIsAShortRead) {
  ChainPlan bad = SimpleChain(0, 1, 3, 2);
  bad.header.bitstreamVersion = 3;
  Input input(Write(Concat({SpeexChain(SimpleChain(0, 1, 3, 1)), SpeexChain(bad)})));
  ASSERT_TRUE(input);
  EXPECT_EQ(input.Read(16000).size(), 3u * 640);
  EXPECT_TRUE(input.Read(16000).empty());
}

// The size counts granule positions where they agree with what the chain delivers (a whole
// frame here for granules short of one), four bytes a sample in every channel delivered.
TEST_F(InputSessionTest, TheSizeComesFromGranulePositions) {
  HeaderFields stereo;
  stereo.channels = 2;
  Input one(Write(SilentChain(1, {100}, true, stereo)));
  EXPECT_EQ(FilterGetFileSize(one.handle()), 800u);  // 100 samples x 2 channels x 4 bytes

  // Every chain in the channel count the host receives it in: the first chain's.
  Input monoFirst(Write(Concat({SilentChain(1, {160}), SilentChain(2, {50, 100}, true, stereo)})));
  EXPECT_EQ(FilterGetFileSize(monoFirst.handle()), 160u * 4 + 100u * 4);
  Input stereoFirst(Write(Concat({SilentChain(1, {160}, true, stereo), SilentChain(2, {100})})));
  EXPECT_EQ(FilterGetFileSize(stereoFirst.handle()), 160u * 2 * 4 + 100u * 2 * 4);

  // A file's real frames: their granules count them.
  ChainPlan plan = SimpleChain(0, 1, 3);
  Input decoded(Write(SpeexChain(plan)));
  EXPECT_EQ(FilterGetFileSize(decoded.handle()), 3u * 160 * 4);

  // Sizes of 4 GiB and more are reported modulo 2^32: eleven packets of 80000 silent frames
  // (50000 bytes of zeros each) of ultra-wideband stereo, whose granules count them all.
  HeaderFields ultra;
  ultra.mode = 2;
  ultra.rate = 32000;
  ultra.channels = 2;
  ultra.framesPerPacket = INT32_MAX;
  std::vector<int64_t> granules;
  for (int64_t k = 1; k <= 11; ++k) granules.push_back(k * 80000 * 640);
  Input big(Write(ZerosChain(1, ultra, 50000, granules)));
  const uint64_t bytes = uint64_t{11} * 80000 * 640 * 2 * 4;
  ASSERT_GT(bytes, uint64_t{1} << 32);
  EXPECT_EQ(FilterGetFileSize(big.handle()), static_cast<DWORD>(bytes));
  Input beyond(Write(Concat({SilentChain(1, {int64_t{1} << 62}, true, stereo),
                             SilentChain(2, {int64_t{1} << 62}, true, stereo)})));
  FilterGetFileSize(beyond.handle());  // defined, whatever it reports
}

// The size declared and the bytes delivered agree up to whole-frame padding, whatever the
// channel counts of the chains: mono then stereo, stereo then mono (each 1.5 s at 16 kHz).
TEST_F(InputSessionTest, ChainsOfOtherChannelCountsDeliverWhatTheSizeSays) {
  for (int firstChannels : {1, 2}) {
    SCOPED_TRACE(firstChannels);
    const Bytes file = Concat({SpeexChain(SimpleChain(1, firstChannels, 75, 1)),
                               SpeexChain(SimpleChain(1, 3 - firstChannels, 75, 2))});
    Input input(Write(file));
    ASSERT_TRUE(input);
    const DWORD declared = FilterGetFileSize(input.handle());
    EXPECT_EQ(declared, 2u * 75 * 320 * firstChannels * 4);
    EXPECT_EQ(input.ReadAll([] { return LONG{16000}; }).size(), declared);
  }
}

// The file of a single packet of zeros whose header claims near 2^31 frames per packet: it
// declares a few kilobytes and delivers the ten frames every packet may give.
TEST_F(InputSessionTest, AFileOfZerosDeliversAtMostItsSizeAndTheSlack) {
  HeaderFields header;
  header.mode = 2;
  header.rate = 32000;
  header.channels = 2;
  header.framesPerPacket = INT32_MAX;
  Input input(Write(OggPages(1, {{SpeexHeaderPacket(header), 0, true},
                                 {CommentPacket("v"), 0},
                                 {Bytes(300000, 0), 1000, false, true}})));
  ASSERT_TRUE(input);
  const DWORD declared = FilterGetFileSize(input.handle());
  EXPECT_EQ(declared, 8000u);
  const size_t delivered = input.ReadAll([] { return LONG{16000}; }).size();
  EXPECT_EQ(delivered, kMaxFramesPerPacket * 640u * 2 * 4);
}

TEST_F(InputSessionTest, DescribesTheCurrentChain) {
  // Two narrowband chains of 8000 ms each whose indexed pages total 499 * 2 bytes: 499 bit/s.
  // (A page of 470 body bytes has 2 lacing values: 27 + 2 + 470 = 499.)
  HeaderFields header;
  const Bytes chains499 = Concat({SilentChain(1, {0, 64000}, true, header, 470), SilentChain(2, {0, 64000}, true, header, 470)});
  const std::string version = "Speex " + std::string(reinterpret_cast<const char*>(SpeexHeaderPacket(header).data() + 8));
  Input several(Write(chains499));
  EXPECT_EQ(several.Description(), version + "\nBitrate: 0 kbps\nChains: 2\nMode: narrowband");
  Input one(Write(SilentChain(1, {0, 64000}, true, header, 471)));  // 500 bit/s
  EXPECT_EQ(one.Description(), version + "\nBitrate: 1 kbps\nMode: narrowband");

  HeaderFields wide;
  wide.mode = 1;
  wide.rate = 16000;
  Input none(Write(SilentChain(1, {}, true, wide)));  // no indexed audio
  EXPECT_EQ(none.Description(), version + "\nBitrate: 0 kbps\nMode: wideband (sub-band CELP)");
}

TEST_F(InputSessionTest, TheDescriptionOfARealFileFollowsDecoding) {
  Input input(Write(Concat({SpeexChain(SimpleChain(2, 1, 50, 1)), SpeexChain(SimpleChain(0, 1, 50, 2))})));
  const std::string first = input.Description();
  EXPECT_NE(first.find("\nChains: 2\nMode: ultra-wideband (sub-band CELP)"), std::string::npos) << first;
  const size_t bitrate = first.find("Bitrate: ");
  ASSERT_NE(bitrate, std::string::npos);
  EXPECT_GT(std::stoi(first.substr(bitrate + 9)), 5);
  input.Read(50 * 2560 + 40);  // into the second chain
  EXPECT_NE(input.Description().find("Mode: narrowband"), std::string::npos);
  // Past the last chain's end-of-stream packet there is nothing to describe.
  input.ReadAll([] { return 16000; });
  EXPECT_EQ(input.Description(), "");
}

TEST_F(InputSessionTest, TheVersionTextIsAtMostItsTwentyBytes) {
  Bytes header = SpeexHeaderPacket({});
  std::memset(header.data() + 8, 'v', 20);  // no zero byte in the field
  Input input(Write(OggPages(1, {{header, 0, true}, {CommentPacket("v"), 0}, {Bytes(10, 1), 8000, false, true}})));
  EXPECT_EQ(input.Description().substr(0, 27), "Speex " + std::string(20, 'v') + "\n");
}

// The reader takes 200-byte blocks; the system is asked for far larger pieces. A file of 4 MB
// (filler pages under a header of no frames per packet, so that decoding only reads it).
TEST_F(InputSessionTest, OpeningAndReadingTakeFewSystemReads) {
  HeaderFields header;
  header.framesPerPacket = 0;
  std::vector<std::pair<size_t, int64_t>> pages;
  for (int64_t k = 1; k <= 400; ++k) pages.push_back({10000, 160 * k});
  const std::string path = Write(FillerChain(1, header, pages));
  const uint64_t size = ReadFileBytes(path).size();
  ASSERT_GT(size, 4000000u);
  const uint64_t before = ReadFileCallCount();
  Input input(path);
  ASSERT_TRUE(input);
  EXPECT_TRUE(input.ReadAll([] { return LONG{16000}; }).empty());
  EXPECT_LE(ReadFileCallCount() - before, size / 16384 + 200);
}

TEST_F(InputSessionTest, NullHandlesAndBuffersAreHarmless) {
  char text[128] = "unchanged";
  EXPECT_EQ(ReadFilterInput(nullptr, reinterpret_cast<BYTE*>(text), 10), 0u);
  EXPECT_EQ(FilterGetFileSize(nullptr), 0u);
  EXPECT_EQ(FilterOptions(nullptr), 0u);
  EXPECT_EQ(FilterOptionsString(nullptr, text), 0u);
  EXPECT_STREQ(text, "unchanged");
  CloseFilterInput(nullptr);
  Input input(Write(SpeexChain(SimpleChain(0, 1, 2))));
  EXPECT_EQ(FilterOptionsString(input.handle(), nullptr), 0u);
}

}  // namespace
