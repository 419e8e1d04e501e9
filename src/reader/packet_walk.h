// The one walk from a file's bytes to the packets of its logical streams, which the probe, the
// scan and the decoder all take: 200-byte blocks read into an Ogg sync state only when a page
// is needed, pages taken out of it (bytes that hold no page skipped), each page handed to the
// logical stream being followed, and that stream's packets given out in order.
//
// The first page's stream is followed until the caller moves on with FollowNextStream (at an
// end-of-stream packet, or at a chain that no end-of-stream packet announced); the page after
// that starts the next one. Pages of other streams are refused and yield nothing. When the data
// is used up, every state is released and the walk stays at its end.
#pragma once

#include <cstdint>

#include <ogg/ogg.h>

#include "format/codec_states.h"
#include "reader/byte_stream.h"

namespace speexflt {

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

  // The next step of the walk. libogg's packet points into the walk's state, valid until the
  // next call. Throws std::bad_alloc when libogg cannot allocate; the walk may be taken up again
  // after it. Every packet given after a kPage ends on that page, but for the packets after a
  // lost page, which come out only after the page that follows it.
  Step Next(ogg_packet* packet);
  // The same, passing over pages: true with the next packet, false at the end.
  bool NextPacket(ogg_packet* packet);

  // From the next page on, the walk follows that page's logical stream.
  void FollowNextStream() { following_ = false; }

  // The page taken out of the file last.
  const ogg_page& page() const { return page_; }

 private:
  enum class PageResult { kTakenIn, kRefused, kNone };
  // Takes the next page out of the sync state and hands it to the stream followed: kRefused
  // for another stream's page; kNone when the bytes read so far hold no further page (or, for
  // the probe, junk came first).
  PageResult TakePage();
  // Reads the next block into the sync state; false when the data is used up.
  bool ReadBlock();
  void End();

  ByteStream& stream_;
  const Extent extent_;
  OggSyncState sync_;
  OggStreamState logical_;
  ogg_page page_{};
  bool following_ = false;    // logical_ is started on the stream being followed
  bool pageInHand_ = false;   // a page was handed to logical_ whose packets are not all taken
  bool blocksRead_ = false;     // a block has been handed to sync_
  bool lastBlockRead_ = false;  // a read returned fewer than 200 bytes: no more data
  bool ended_ = false;
};

}  // namespace speexflt
