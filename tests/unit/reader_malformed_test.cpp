// Damaged and hostile files: each is refused with its text or read to its end, and no file,
// however mangled, crashes the reader, makes it read outside a buffer, leak or run on.
#include <gtest/gtest.h>

#include <random>

#include "host/entry_points.h"
#include "module_input.h"
#include "ogg_build.h"
#include "reader_fixtures.h"
#include "reader_harness.h"
#include "reference_decode.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// What a file declares against what it delivered: the reads' bytes are those the scan counted,
// and the size lies between them and them less the chains' last packets and the codec's delay.
void ExpectDeclaredToBeDelivered(const std::string& path, int64_t declared, int64_t delivered) {
  auto reader = OpenReader(path);
  ASSERT_TRUE(reader->opened());
  const DeliveryCount count = CountDelivery(*reader);
  const int64_t bytesPerSample = reader->DeliveredChannels() * 4;
  EXPECT_EQ(count.counted * bytesPerSample, delivered) << path;
  if (delivered >= int64_t{1} << 32) return;  // the size wraps there
  EXPECT_LE(declared, delivered) << path;
  EXPECT_GE(declared, delivered - count.slack * bytesPerSample) << path;
}

// Reads a file through the entry points with request sizes from the generator; returns the
// bytes delivered, or -1 when it does not open. What the file declares is what it delivers, or
// less by no more than its chains' last packets and the codec's delay; the scan counted it.
template <typename Random>
int64_t ReadAllThroughModule(const std::string& path, Random* random) {
  ModuleInput input(path);
  if (!input) return -1;
  char text[128];
  FilterOptionsString(input.handle(), text);
  const int64_t declared = FilterGetFileSize(input.handle());
  const int64_t total = input.ReadAll([random] { return static_cast<LONG>(1 + (*random)() % 20000); },
                                      [](const BYTE*, size_t) {});
  FilterOptionsString(input.handle(), text);
  EXPECT_FALSE(input.overran()) << path;
  ExpectDeclaredToBeDelivered(path, declared, total);
  return total;
}

// The most a file can decode to: one frame of the largest kind per five bits of audio
// (libspeex's smallest frame), which no amount of frames_per_packet can exceed.
int64_t MostBytesFrom(size_t fileBytes) { return (static_cast<int64_t>(fileBytes) * 8 / 5 + 1) * 1280 * 4; }

// The folder is made with the suite, not when the program starts: every process that runs
// other tests (or only lists them) would otherwise leave one behind.
class Fixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    set_ = new std::vector<ReaderFixture>(ReaderFixtures(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete set_;
    delete dir_;
    set_ = nullptr;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static std::vector<ReaderFixture>* set_;
};
TempDir* Fixtures::dir_ = nullptr;
std::vector<ReaderFixture>* Fixtures::set_ = nullptr;

TEST_F(Fixtures, EachIsRefusedWithItsTextOrReadToTheEnd) {
  for (const ReaderFixture& fixture : *set_) {
    SCOPED_TRACE(fixture.name);
    const std::string path = dir_->File(fixture.name);
    WriteFileBytes(path, fixture.bytes);
    auto reader = OpenReader(path);
    if (fixture.refusal != ReadFailure::kNone) {
      EXPECT_FALSE(reader->opened());
      EXPECT_EQ(reader->failure(), fixture.refusal);
      continue;
    }
    ASSERT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
    const DecodedFrames frames = DecodeAll(*reader);
    ExpectDeclaredToBeDelivered(path, static_cast<int64_t>(ReadThroughModule(path).size),
                                static_cast<int64_t>(frames.samples.size()) * 4);
    if (fixture.decodeFailure == ReadFailure::kNone) {
      EXPECT_EQ(frames.last, 0) << static_cast<int>(reader->failure());
    } else {
      EXPECT_EQ(frames.last, -1);
      EXPECT_EQ(reader->failure(), fixture.decodeFailure);
    }
    EXPECT_LE(static_cast<int64_t>(frames.samples.size() * 4), MostBytesFrom(fixture.bytes.size()));
  }
}

TEST_F(Fixtures, OddHeadersAndDamageReadAsTheyShould) {
  auto open = [](const std::string& name) {
    for (const ReaderFixture& fixture : *set_)
      if (fixture.name == name) {
        const std::string path = dir_->File("check-" + name);
        WriteFileBytes(path, fixture.bytes);
        return OpenReader(path);
      }
    ADD_FAILURE() << "no fixture " << name;
    return OpenReader("");
  };
  EXPECT_EQ(open("channels-0.spx")->ChainChannels(0), 1);
  EXPECT_EQ(open("channels-5.spx")->ChainChannels(0), 2);
  EXPECT_EQ(open("rate-0.spx")->ChainDurationMs(0), 0);
  EXPECT_TRUE(DecodeAll(*open("frames-per-packet-0.spx")).counts.empty());
  EXPECT_EQ(DecodeAll(*open("frames-per-packet-huge.spx")).counts, std::vector<int>(8, 640));
  EXPECT_EQ(DecodeAll(*open("truncated-mid-page.spx")).counts.size(), 7u);
  EXPECT_EQ(DecodeAll(*open("broken-crc-audio.spx")).counts.size(), 7u);  // one page lost
  EXPECT_EQ(open("no-end-then-chain.spx")->ChainCount(), 1);
  EXPECT_EQ(open("same-serial-restart.spx")->ChainCount(), 2);
  auto headerOnly = open("header-only-chain.spx");
  EXPECT_EQ(headerOnly->ChainCount(), 2);
  EXPECT_EQ(DecodeAll(*headerOnly).counts, std::vector<int>(3, 640));  // the second chain's frames
  EXPECT_TRUE(open("bad-comment.spx")->chains()[0].comments.empty());
  auto mixed = open("chains-mixed.spx");
  EXPECT_EQ(mixed->ChainCount(), 3);
  EXPECT_EQ(DecodeAll(*mixed).counts,
            (std::vector<int>{1280, 1280, 1280, 1280, 320, 320, 320, 320, 640, 640, 640, 640}));
}

// Mangles a valid two-chain file at random, as bytes (most damage then fails the page
// checksums) and as packets rewrapped in valid pages (so that the header, comment and audio
// parsers see it), and reads every result to its end.
class Mangled : public ::testing::Test {
 protected:
  void Read(const Bytes& file) {
    const std::string path = dir_.File("mangled.spx");
    WriteFileBytes(path, file);
    const int64_t delivered = ReadAllThroughModule(path, &random_);
    EXPECT_LE(delivered, MostBytesFrom(file.size()));
    opened_ += delivered >= 0;
  }
  uint8_t Byte() { return static_cast<uint8_t>(random_()); }
  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }

  TempDir dir_;
  std::mt19937 random_{2024};
  int opened_ = 0;
};

TEST_F(Mangled, BytesAnywhere) {
  ChainPlan first, second;
  first.header.mode = 2;
  first.header.rate = 32000;
  first.header.channels = 2;
  first.packetCount = 6;
  second.serial = second.seed = 2;
  second.header.framesPerPacket = 3;
  second.packetCount = 6;
  const Bytes original = Concat({SpeexChain(first), SpeexChain(second)});
  for (int round = 0; round < 150; ++round) {
    Bytes file = original;
    for (int changes = 1 + static_cast<int>(Below(8)); changes > 0; --changes) {
      const size_t at = Below(file.size());
      switch (Below(4)) {
        case 0: file[at] ^= static_cast<uint8_t>(1u << Below(8)); break;
        case 1: file[at] = Byte(); break;
        case 2: file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), Byte()); break;
        default: file.erase(file.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
    }
    if (round % 10 == 0) file.resize(Below(file.size()));
    Read(file);
  }
  EXPECT_GT(opened_, 10);
}

TEST_F(Mangled, PacketsInValidPages) {
  const std::vector<Bytes> stereo = EncodeAudioPackets(1, 2, 6, 2, 3);
  const std::vector<Bytes> mono = EncodeAudioPackets(0, 1, 6, 1, 4);
  for (int round = 0; round < 250; ++round) {
    HeaderFields header;
    header.mode = 1;
    header.rate = 16000;
    header.channels = 2;
    header.framesPerPacket = 2;
    std::vector<std::vector<PacketPlan>> chains(2);
    chains[0] = {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("v", {"A=1", "B"}), 0}};
    chains[1] = {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("w"), 0}};
    for (int k = 0; k < 6; ++k) {
      chains[0].push_back({stereo[static_cast<size_t>(k)], 640 * (k + 1), false, k == 5, k % 2 == 1});
      chains[1].push_back({mono[static_cast<size_t>(k)], 160 * (k + 1), false, k == 5});
    }
    // Damage a few packets: header fields, comment lengths, audio bits, packet marks.
    for (int changes = 1 + static_cast<int>(Below(4)); changes > 0; --changes) {
      std::vector<PacketPlan>& packets = chains[Below(2)];
      PacketPlan& packet = packets[Below(packets.size())];
      switch (Below(6)) {
        case 0:
          if (!packet.bytes.empty()) packet.bytes[Below(packet.bytes.size())] = Byte();
          break;
        case 1:  // a 32-bit field set to an extreme
          if (packet.bytes.size() >= 4) {
            const size_t at = Below(packet.bytes.size() / 4) * 4;
            const uint32_t values[] = {0, 1, 3, 5, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 1000000};
            const Bytes field = Le32(values[Below(8)]);
            std::copy(field.begin(), field.end(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 2: packet.bytes.resize(Below(packet.bytes.size() + 40), Byte()); break;
        case 3:
        {  // any 64-bit value, negative ones included
          const uint64_t magnitude = static_cast<uint64_t>(random_()) << Below(40);
          packet.granule = static_cast<int64_t>(Below(2) ? magnitude : 0 - magnitude);
          break;
        }
        case 4: packet.endsStream = !packet.endsStream; break;
        default: packet.beginsStream = !packet.beginsStream; break;
      }
    }
    Read(Concat({OggPages(1, chains[0]), OggPages(Below(2) ? 1 : 2, chains[1])}));
  }
  EXPECT_GT(opened_, 50);
}

}  // namespace
