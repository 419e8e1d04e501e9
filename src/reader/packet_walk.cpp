#include "reader/packet_walk.h"

#include <climits>
#include <new>

#include "format/page_sequence.h"
#include "format/stream_layout.h"

namespace speexflt {

PacketWalk::Step PacketWalk::Next(WalkPacket* packet) {
  if (ended_) return Step::kEnd;
  if (chainEnds_) {
    // Past an end-of-stream packet: the chain is over, and the next page starts the next stream.
    chainEnds_ = false;
    inChain_ = false;
    following_ = false;
  }
  for (;;) {
    if (pageInHand_) {
      int result;
      // A lost page before this one (-1) is counted as a packet; the packets after it come now.
      while ((result = ogg_stream_packetout(logical_.get(), &packet->ogg)) < 0) ++nextIndex_;
      if (result == 1) {
        Place(packet);
        return Step::kPacket;
      }
    }
    pageInHand_ = false;
    // libogg's sync state has no buffer at all before the first block.
    if (blocksRead_) {
      switch (TakePage()) {
        case PageResult::kTakenIn: return Step::kPage;
        case PageResult::kRefused: continue;
        case PageResult::kNone: break;
      }
    }
    if (!ReadBlock()) {
      End();
      return Step::kEnd;
    }
  }
}

bool PacketWalk::NextPacket(WalkPacket* packet) {
  Step step;
  while ((step = Next(packet)) == Step::kPage) {
  }
  return step == Step::kPacket;
}

void PacketWalk::Place(WalkPacket* packet) {
  if (packet->ogg.b_o_s) {
    // A header: a chain begins here, inside the running stream or not.
    nextIndex_ = kHeaderPacketNo;
    if (chainsBegun_ < INT32_MAX) ++chainsBegun_;
    inChain_ = true;
  }
  packet->index = nextIndex_;
  if (nextIndex_ < INT64_MAX) ++nextIndex_;
  chainEnds_ = packet->ogg.e_o_s != 0;
}

PacketWalk::PageResult PacketWalk::TakePage() {
  int result;
  // -1: bytes were skipped to find the next page, which may follow in what is in hand.
  while ((result = ogg_sync_pageout(sync_.get(), &page_)) < 0) {
    if (extent_ == Extent::kFirstBlock) {
      lastBlockRead_ = true;  // nothing after the junk counts
      return PageResult::kNone;
    }
  }
  if (result == 0) return PageResult::kNone;
  if (!following_) {
    // The stream before, if any, is released first. Out of memory, the state is left cleared
    // and the page is lost; a later call starts on the next one.
    logical_.Start(ogg_page_serialno(&page_));
    following_ = true;
    nextIndex_ = 0;
  }
  // A refused page yields nothing, but packets left in the stream from before may follow.
  pageInHand_ = true;
  return PageIn(logical_.get(), &page_) == 0 ? PageResult::kTakenIn : PageResult::kRefused;
}

bool PacketWalk::ReadBlock() {
  if (lastBlockRead_) return false;
  char* buffer = ogg_sync_buffer(sync_.get(), kReadBlockSize);
  if (buffer == nullptr) throw std::bad_alloc();
  uint32_t count = stream_.Read(buffer, kReadBlockSize);  // 0 at the end of the file or on failure
  if (count > kReadBlockSize) count = 0;                  // more than was asked for: not trusted
  ogg_sync_wrote(sync_.get(), static_cast<long>(count));
  blocksRead_ = true;
  if (count < kReadBlockSize || extent_ == Extent::kFirstBlock) lastBlockRead_ = true;
  return true;
}

void PacketWalk::End() {
  logical_.Clear();
  following_ = false;
  sync_.Clear();
  ended_ = true;
}

}  // namespace speexflt
