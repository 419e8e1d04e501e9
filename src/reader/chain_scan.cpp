#include "reader/chain_scan.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/frame_cursor.h"
#include "reader/frame_sources.h"

namespace speexflt {
namespace {

class ChainScan {
 public:
  explicit ChainScan(ByteStream& stream) : cursor_(stream, std::make_unique<SpeexFrameCounter>()) {}

  ReadFailure Run(ChainTable* table);

 private:
  // Every packet of the walk, in order; false when it makes the file one the reader refuses.
  bool TakePacket(const WalkPacket& packet);
  bool RegisterChain(const WalkPacket& packet);
  void IndexPage(ChainRecord& chain, const WalkPacket& packet);
  void CountFrame();
  void Declare();

  FrameCursor cursor_;
  ChainTable table_;
  ReadFailure failure_ = ReadFailure::kNone;
};

ReadFailure ChainScan::Run(ChainTable* table) {
  FrameCursor::Step step;
  while ((step = cursor_.Next(nullptr)) != FrameCursor::Step::kEnd && step != FrameCursor::Step::kFailed) {
    if (step == FrameCursor::Step::kFrame) CountFrame();
    else if (!TakePacket(cursor_.packet())) return failure_;
  }
  // Decoding stops where the cursor failed, so nothing after it is delivered; the rest of the
  // file is still scanned for its chains.
  if (step == FrameCursor::Step::kFailed) {
    WalkPacket packet;
    while (cursor_.walk().NextPacket(&packet))
      if (!TakePacket(packet)) return failure_;
  }
  if (table_.chains.empty()) return ReadFailure::kNotSpeex;
  Declare();
  table_.deliveredChannels = std::max(cursor_.outputChannels(), 0);
  *table = std::move(table_);
  return ReadFailure::kNone;
}

bool ChainScan::TakePacket(const WalkPacket& packet) {
  if (packet.ogg.b_o_s && !RegisterChain(packet)) return false;
  if (table_.chains.empty()) return true;
  // Packets after a chain's end-of-stream packet and before the next header are decoded with
  // the chain before; they count in it.
  ChainRecord& chain = table_.chains.back();
  if (packet.index == kCommentPacketNo) {
    if (!cursor_.walk().InChain()) return true;
    // One that does not parse costs the chain its comments, not the file.
    std::optional<CommentList> parsed = ParseComments(packet.ogg.packet, packet.ogg.bytes);
    chain.comments = parsed ? std::move(*parsed) : CommentList();
  } else if (packet.index >= kFirstAudioPacketNo) {
    ++chain.audioPackets;
    if (packet.ogg.granulepos > 0) IndexPage(chain, packet);
  }
  return true;
}

// A beginning-of-stream packet: a new chain, or the failure kCannotReadHeader.
bool ChainScan::RegisterChain(const WalkPacket& packet) {
  // libspeex's own tests decide: magic, length of at least 80 bytes, a known mode.
  const std::optional<SpeexHeader> header = ReadStreamHeader(packet.ogg.packet, packet.ogg.bytes);
  if (!header) {
    failure_ = ReadFailure::kCannotReadHeader;
    return false;
  }
  const int64_t start = table_.chains.empty() ? 0 : table_.chains.back().endGranule;
  table_.chains.emplace_back();
  ChainRecord& chain = table_.chains.back();
  chain.header = *header;
  chain.startGranule = chain.endGranule = start;
  return true;
}

// An audio packet that ends its page with a granule position: one entry in the chain's index.
void ChainScan::IndexPage(ChainRecord& chain, const WalkPacket& packet) {
  const ogg_page& page = cursor_.walk().page();
  chain.endGranule = SaturatingAdd(chain.startGranule, packet.ogg.granulepos);
  chain.pages.push_back({chain.endGranule});
  chain.compressedBytes += page.header_len + page.body_len;
}

// A frame that decoding delivers, in the chain whose decoder it comes from: the newest.
void ChainScan::CountFrame() {
  const size_t chain = static_cast<size_t>(cursor_.walk().ChainsBegun() - 1);
  if (chain >= table_.chains.size()) return;
  table_.chains[chain].deliveredSamples += cursor_.frameSize();
}

// Each chain declares its granule span where that lies between what it delivers and that less
// its last packet and the codec's delay; otherwise what it delivers.
void ChainScan::Declare() {
  for (ChainRecord& chain : table_.chains) {
    const int64_t span = chain.endGranule - chain.startGranule;  // never negative: entries lie past the start
    const bool agrees = span <= chain.deliveredSamples && span >= chain.deliveredSamples - DeclarationSlack(chain.header);
    chain.samples = agrees ? span : chain.deliveredSamples;
  }
}

}  // namespace

int64_t DeclarationSlack(const SpeexHeader& header) {
  const int64_t lastPacket = std::clamp<int32_t>(header.frames_per_packet, 0, kMaxFramesPerPacket);
  return (lastPacket + kCodecDelayFrames) * FrameSamplesOfMode(header.mode);
}

ReadFailure ScanChains(ByteStream& stream, ChainTable* table) { return ChainScan(stream).Run(table); }

}  // namespace speexflt
