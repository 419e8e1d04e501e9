// Allocation failures while opening and reading: every one ends in a refused open or a short
// read, never a crash, and leaves no block or file handle behind. Each file has two chains, so
// that the decoder is set up twice: narrowband ones, and a wideband and an ultra-wideband one,
// whose libspeex decoders are a narrowband (or wideband) decoder under a high band of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "failing_allocator.h"
#include "host/entry_points.h"
#include "ogg_build.h"
#include "reader/byte_stream.h"
#include "reader/stream_reader.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// Two narrowband chains, mono then stereo, with comments and several pages each.
Bytes NarrowbandChains() {
  std::vector<PacketPlan> first = {{SpeexHeaderPacket({}), 0, true},
                                   {CommentPacket("vendor", {"TITLE=one", "ARTIST=two", "plain"}), 0}};
  const std::vector<Bytes> mono = EncodeAudioPackets(0, 1, 6, 1, 1);
  for (int k = 0; k < 6; ++k) first.push_back({mono[static_cast<size_t>(k)], 160 * (k + 1), false, k == 5, k % 2 == 1});
  ChainPlan second;
  second.serial = second.seed = 2;
  second.header.channels = 2;
  second.packetCount = 4;
  return Concat({OggPages(1, first), SpeexChain(second)});
}

// A wideband stereo chain, then an ultra-wideband mono one (delivered in stereo, as the first).
Bytes WidebandChains() { return Concat({SpeexChain(SimpleChain(1, 2, 5, 3)), SpeexChain(SimpleChain(2, 1, 4, 4))}); }

struct ReadCase {
  const char* name;
  Bytes (*file)();
  size_t decodedBytes;  // every frame of both chains, in the first chain's channels
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

const ReadCase kReadCases[] = {
    {"Narrowband", NarrowbandChains, (6u * 160 + 4u * 160) * 4},
    {"WidebandAndUltraWideband", WidebandChains, (5u * 320 + 4u * 640) * 2 * 4},
};

class ReaderFaults : public ::testing::TestWithParam<ReadCase> {
 protected:
  std::string WriteTestFile(const TempDir& dir) const {
    const std::string path = dir.File("faults.spx");
    WriteFileBytes(path, GetParam().file());
    return path;
  }
};

// Reads everything into `all`, whose capacity the caller has made room for: the test itself
// must not allocate while failures are armed, so it keeps this loop over a fixed block rather
// than the support code's reader, which grows its buffer.
void ReadEverything(HGLOBAL handle, Bytes* all) {
  BYTE block[3000];
  for (;;) {
    const DWORD got = ReadFilterInput(handle, block, sizeof block);
    all->insert(all->end(), block, block + got);
    if (got < sizeof block) return;
  }
}

TEST_P(ReaderFaults, EveryAllocationFailureIsARefusalOrAShortRead) {
  TempDir dir;
  const std::string path = WriteTestFile(dir);
  Bytes whole;
  {
    LONG rate, chunk;
    WORD bits, channels;
    HGLOBAL handle = OpenFilterInput(path.c_str(), &rate, &bits, &channels, 0, &chunk);
    ASSERT_NE(handle, nullptr);
    whole.reserve(1 << 16);
    ReadEverything(handle, &whole);
    CloseFilterInput(handle);
  }
  ASSERT_EQ(whole.size(), GetParam().decodedBytes);
  const int descriptors = OpenDescriptorCount();

  long liveBefore = 0;
  bool opened = false;
  Bytes got;
  got.reserve(whole.size() + 3000);
  int refused = 0, cut = 0;
  const int runs = failing_allocator::ForEachAllocation(
      [&] {
        liveBefore = failing_allocator::LiveBlocks();
        LONG rate = 0, chunk = 0;
        WORD bits = 0, channels = 0;
        HGLOBAL handle = OpenFilterInput(path.c_str(), &rate, &bits, &channels, 0, &chunk);
        opened = handle != nullptr;
        got.clear();
        if (opened) {
          char text[128];
          FilterOptionsString(handle, text);
          ReadEverything(handle, &got);
          CloseFilterInput(handle);
        }
      },
      [&](long skip, bool failed) {
        EXPECT_EQ(failing_allocator::LiveBlocks(), liveBefore) << "allocation " << skip;
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "allocation " << skip;
        if (!failed) {
          EXPECT_TRUE(opened);
          EXPECT_EQ(got, whole);
          return;
        }
        refused += !opened;
        cut += opened && got.size() < whole.size();
        // What is delivered is always the beginning of the real audio.
        ASSERT_LE(got.size(), whole.size()) << "allocation " << skip;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "allocation " << skip;
      });
  EXPECT_GT(runs, 30);
  EXPECT_GT(refused, 10);  // the scan's tables, records and libogg's buffers
  EXPECT_GT(cut, 3);       // the decoder's libogg buffers and libspeex's decoder
}

// Memory running out while a file is scanned is never taken for a file the reader refuses:
// constructing the reader over a good file either throws std::bad_alloc or opens it.
TEST_P(ReaderFaults, TheScanNeverTakesMemoryRunningOutForARefusal) {
  TempDir dir;
  const std::string path = WriteTestFile(dir);
  int threw = 0;
  bool refused = false;
  failing_allocator::ForEachAllocation(
      [&] {
        try {
          SpeexStreamReader reader(FileByteStream::Open(path.c_str(), FileByteStream::kSessionBufferBytes));
          refused = !reader.opened();
        } catch (const std::bad_alloc&) {
          ++threw;
        }
      },
      [&](long skip, bool) { EXPECT_FALSE(refused) << "allocation " << skip; });
  EXPECT_GT(threw, 10);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderFaults, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
