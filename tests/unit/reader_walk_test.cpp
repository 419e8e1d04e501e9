// The packet walk over files of every layout the reader meets: where chains begin and end, how
// packets are numbered within their chain, lost pages, restarts on the same serial number, the
// streams it follows and the ones it refuses, and the probe's one block.
#include <gtest/gtest.h>

#include <string>

#include "ogg_build.h"
#include "reader/byte_stream.h"
#include "reader/packet_walk.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// A chain of n audio pages of silent frames (one packet a page).
Bytes Chain(int serial, int audioPages, bool endsStream = true) {
  std::vector<int64_t> granules;
  for (int k = 1; k <= audioPages; ++k) granules.push_back(160 * k);
  return SilentChain(serial, granules, endsStream);
}

// Every packet the walk gives, one word each: the newest chain begun ("-" before any), a colon,
// the packet's number in its chain, then "b" for a beginning-of-stream mark and "e" for an
// end-of-stream mark; a word that starts with "~" is a packet outside any running chain (after
// an end-of-stream packet, before the next header). Last, after "|", the current chain at the end.
std::string Walk(const TempDir& dir, const Bytes& file, PacketWalk::Extent extent) {
  const std::string path = dir.File("walked.spx");
  WriteFileBytes(path, file);
  std::unique_ptr<FileByteStream> stream = FileByteStream::Open(path.c_str(), 0);
  PacketWalk walk(*stream, extent);
  std::string words;
  WalkPacket packet;
  while (walk.NextPacket(&packet)) {
    if (!words.empty()) words += " ";
    if (!walk.InChain()) words += "~";
    words += walk.ChainsBegun() == 0 ? std::string("-") : std::to_string(walk.ChainsBegun() - 1);
    words += ":" + std::to_string(packet.index);
    if (packet.ogg.b_o_s) words += "b";
    if (packet.ogg.e_o_s) words += "e";
    // Every packet comes with the page it ends on: its granule is that page's.
    if (packet.ogg.granulepos != -1) {
      EXPECT_EQ(packet.ogg.granulepos, ogg_page_granulepos(&walk.page())) << words;
    }
  }
  return words + " |" + std::to_string(walk.CurrentChain());
}

struct WalkCase {
  const char* name;
  Bytes file;
  std::string packets;
  PacketWalk::Extent extent = PacketWalk::Extent::kWholeFile;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) { return out << c.name; }

Bytes Interleaved(const Bytes& a, const Bytes& b) {
  const std::vector<PageSpan> first = SplitPages(a), second = SplitPages(b);
  Bytes mixed;
  for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) mixed.insert(mixed.end(), a.begin() + first[i].offset, a.begin() + first[i].offset + first[i].length);
    if (i < second.size()) mixed.insert(mixed.end(), b.begin() + second[i].offset, b.begin() + second[i].offset + second[i].length);
  }
  return mixed;
}

Bytes WithJunkBetweenPages(const Bytes& file) {
  const std::vector<PageSpan> pages = SplitPages(file);
  Bytes junked;
  for (const PageSpan& page : pages) {
    junked.insert(junked.end(), file.begin() + page.offset, file.begin() + page.offset + page.length);
    const Bytes junk = Text("junk, not a page");
    junked.insert(junked.end(), junk.begin(), junk.end());
  }
  return junked;
}

class Walks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walks, GiveEachPacketItsChainAndNumber) {
  TempDir dir;
  EXPECT_EQ(Walk(dir, GetParam().file, GetParam().extent), GetParam().packets);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Walks,
    ::testing::Values(
        WalkCase{"OneChain", Chain(1, 3), "0:0b 0:1 0:2 0:3 0:4e |1"},
        WalkCase{"TwoChains", Concat({Chain(1, 2), Chain(2, 1)}), "0:0b 0:1 0:2 0:3e 1:0b 1:1 1:2e |2"},
        WalkCase{"ALastChainWithoutItsEndStaysCurrent", Chain(1, 2, false), "0:0b 0:1 0:2 0:3 |0"},
        // The next chain's header arrives inside the running stream: a chain begins there, and
        // its packets are numbered from it.
        WalkCase{"ARestartOnTheSameSerial", Concat({Chain(5, 2, false), Chain(5, 2)}),
                 "0:0b 0:1 0:2 0:3 1:0b 1:1 1:2 1:3e |2"},
        WalkCase{"ARestartAfterARestart", Concat({Chain(5, 1, false), Chain(5, 1, false), Chain(5, 1)}),
                 "0:0b 0:1 0:2 1:0b 1:1 1:2 2:0b 2:1 2:2e |3"},
        // Another serial number with no end-of-stream mark before it is never reached.
        WalkCase{"AChainOnAnotherSerialWithoutAnEndBeforeIt", Concat({Chain(1, 2, false), Chain(2, 2)}),
                 "0:0b 0:1 0:2 0:3 |0"},
        WalkCase{"TheEndOfStreamOnTheCommentPage", Concat({Chain(1, 0), Chain(2, 1)}), "0:0b 0:1e 1:0b 1:1 1:2e |2"},
        WalkCase{"AHeaderThatEndsItsStream",
                 Concat({OggPages(3, {{SpeexHeaderPacket({}), 0, true, true}}), Chain(4, 1)}),
                 "0:0be 1:0b 1:1 1:2e |2"},
        // A lost page counts as one packet, and the packets after it come at once, the last
        // page's too.
        WalkCase{"ALostPageInTheMiddle", WithoutPages(Chain(1, 5), 3, 1), "0:0b 0:1 0:2 0:4 0:5 0:6e |1"},
        WalkCase{"ALostPageBeforeTheLast", WithoutPages(Chain(1, 5), 5, 1), "0:0b 0:1 0:2 0:3 0:4 0:6e |1"},
        WalkCase{"TheCommentPageLost", WithoutPages(Chain(1, 2), 1, 1), "0:0b 0:2 0:3e |1"},
        WalkCase{"AllButTheHeaderPagesAndTheLastLost", WithoutPages(Chain(1, 6), 2, 5), "0:0b 0:1 0:3e |1"},
        WalkCase{"ALostPageAtTheWrapOfTheNumbers", WithPageNumbers(Chain(1, 3), 0xFFFFFFFCu, 4),
                 "0:0b 0:1 0:2 0:3 0:5e |1"},
        // A file that starts inside a stream: its first page follows pages that are not there.
        WalkCase{"AStreamJoinedWithoutItsHeaders", WithoutPages(Chain(1, 3), 0, 3), "~-:1 ~-:2e |0"},
        // After an end-of-stream packet the next page starts the next stream, here one with no
        // header: its packets are numbered from 0, outside any chain.
        WalkCase{"AStreamWithoutAHeaderAfterAnEnd",
                 Concat({Chain(1, 1), WithoutBeginFlag(OggPages(9, {{Bytes(10, 1), 0}, {Bytes(10, 2), 0}, {Bytes(10, 3), 160}}))}),
                 "0:0b 0:1 0:2e ~0:0 ~0:1 ~0:2 |1"},
        WalkCase{"AnotherStreamsPagesInterleaved",
                 Interleaved(Chain(1, 3), OggPages(99, {{Text("other"), 0, true}, {Bytes(30, 1), 500}, {Bytes(30, 2), 1000}})),
                 "0:0b 0:1 0:2 0:3 0:4e |1"},
        WalkCase{"JunkBetweenPages", WithJunkBetweenPages(Concat({Chain(1, 2), Chain(2, 1)})),
                 "0:0b 0:1 0:2 0:3e 1:0b 1:1 1:2e |2"},
        // The probe's walk: only whole pages from the first byte of one block.
        WalkCase{"TheFirstBlock", Chain(1, 40), "0:0b 0:1 0:2 |0", PacketWalk::Extent::kFirstBlock},
        WalkCase{"TheFirstBlockAfterJunk", Concat({Text("junk"), Chain(1, 1)}), " |0", PacketWalk::Extent::kFirstBlock}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
