// The one walk from a file's bytes to the packets of its chains, which the probe, the scan and
// decoding all take: 200-byte blocks read into an Ogg sync state only when a page is needed,
// pages taken out of it (bytes that hold no page skipped), each page handed to the logical
// stream being followed, and that stream's packets given out in order, each with its place in
// its chain.
//
// Chains as the walk sees them: a chain begins at every beginning-of-stream packet, also one
// that arrives inside the running stream (a chain that follows one without an end-of-stream
// mark, on the same serial number), and ends at an end-of-stream packet. Packets are numbered
// within their chain from 0 at its header: 1 is the comment packet, 2 and up are audio; a lost
// page counts as one packet, and the packets after it follow at once. After an end-of-stream
// packet the next page starts the next logical stream, whatever its serial number, numbered from
// 0 again; until then pages of other streams are refused and yield nothing. When the data is
// used up, every state is released and the walk stays at its end.
#pragma once

#include <cstdint>

#include <ogg/ogg.h>

#include "format/codec_states.h"
#include "reader/byte_stream.h"

namespace speexflt {

// A packet as the walk gives it.
struct WalkPacket {
  ogg_packet ogg{};    // libogg's packet: bytes, marks and granule position (its packetno is not used)
  int64_t index = 0;   // its number within its chain
};

class PacketWalk {
 public:
  // How far the walk may look.
  enum class Extent {
    kWholeFile,   // every block, junk between pages skipped
    kFirstBlock,  // the probe's: one block, whose pages must follow one another from its first byte
  };

  explicit PacketWalk(ByteStream& stream, Extent extent = Extent::kWholeFile)
      : stream_(stream), extent_(extent) {}
  PacketWalk(const PacketWalk&) = delete;
  PacketWalk& operator=(const PacketWalk&) = delete;

  enum class Step {
    kPacket,  // the next packet of the stream being followed is in hand
    kPage,    // a page of that stream was taken in: page() is it
    kEnd,     // the data is used up
  };

  // The next step of the walk. The packet's bytes point into the walk's state, valid until the
  // next call. Every packet given after a kPage ends on that page. Throws std::bad_alloc when
  // libogg cannot allocate; the walk may be taken up again after it.
  Step Next(WalkPacket* packet);
  // The same, passing over pages: true with the next packet, false at the end.
  bool NextPacket(WalkPacket* packet);

  // The page taken out of the file last.
  const ogg_page& page() const { return page_; }

  // Beginning-of-stream packets given so far: the newest chain is number ChainsBegun() - 1.
  int32_t ChainsBegun() const { return chainsBegun_; }
  // Whether the newest chain is still running: it has begun, and the walk has not gone past its
  // end-of-stream packet (the step after that packet ends it).
  bool InChain() const { return inChain_; }
  // The chain that the packets in hand belong to, or, between chains, the next one.
  int32_t CurrentChain() const { return inChain_ ? chainsBegun_ - 1 : chainsBegun_; }

 private:
  enum class PageResult { kTakenIn, kRefused, kNone };
  // Takes the next page out of the sync state and hands it to the stream followed: kRefused
  // for another stream's page; kNone when the bytes read so far hold no further page (or, for
  // the probe, junk came first).
  PageResult TakePage();
  // Reads the next block into the sync state; false when the data is used up.
  bool ReadBlock();
  // The packet just taken out: its number, and the chain it begins or ends.
  void Place(WalkPacket* packet);
  void End();

  ByteStream& stream_;
  const Extent extent_;
  OggSyncState sync_;
  OggStreamState logical_;
  ogg_page page_{};
  int64_t nextIndex_ = 0;       // the number of the next packet within its chain
  int32_t chainsBegun_ = 0;
  bool inChain_ = false;
  bool chainEnds_ = false;      // the packet given last carries the end-of-stream mark
  bool following_ = false;      // logical_ is started on the stream being followed
  bool pageInHand_ = false;     // a page was handed to logical_ whose packets are not all taken
  bool blocksRead_ = false;     // a block has been handed to sync_
  bool lastBlockRead_ = false;  // a read returned fewer than 200 bytes: no more data
  bool ended_ = false;
};

}  // namespace speexflt
