// Reader construction, the whole-file scan that builds the chain table, and the chain queries.
#include "reader/stream_reader.h"

#include <algorithm>

#include "format/stream_layout.h"
#include "reader/checked_math.h"

namespace speexflt {

SpeexStreamReader::SpeexStreamReader(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {
  if (stream_ == nullptr) {
    failure_ = ReadFailure::kNotSpeex;  // no data at all
    return;
  }
  opened_ = Scan();
  if (opened_) walk_.emplace(*stream_);
}

SpeexStreamReader::~SpeexStreamReader() = default;

bool SpeexStreamReader::Scan() {
  ScanState scan;
  {
    PacketWalk walk(*stream_);
    ogg_packet packet;
    while (walk.NextPacket(&packet))
      if (!ScanPacket(walk, packet, scan)) return false;
  }
  if (chains_.empty()) {
    failure_ = ReadFailure::kNotSpeex;
    return false;
  }
  stream_->Seek(0);  // decoding reads from the first byte; a failed seek is not noticed
  return true;
}

bool SpeexStreamReader::ScanPacket(PacketWalk& walk, const ogg_packet& packet, ScanState& scan) {
  if (packet.b_o_s && !RegisterChain(packet, scan)) return false;
  if (packet.e_o_s) walk.FollowNextStream();  // the next page starts the next logical stream
  if (chains_.empty()) return true;
  if (packet.packetno == kCommentPacketNo) {
    TakeComments(packet);
  } else if (packet.packetno >= kFirstAudioPacketNo) {
    if (scan.audioPackets >= 0) FindAudioStart(packet, scan);
    if (packet.granulepos > 0) IndexPage(walk.page(), packet, scan);
  }
  return true;
}

// A beginning-of-stream packet: a new chain, or the failure kCannotReadHeader.
bool SpeexStreamReader::RegisterChain(const ogg_packet& packet, ScanState& scan) {
  // libspeex's own tests decide: magic, length of at least 80 bytes, a known mode.
  const std::optional<SpeexHeader> header = ReadStreamHeader(packet.packet, packet.bytes);
  if (!header) {
    failure_ = ReadFailure::kCannotReadHeader;
    return false;
  }
  if (!chains_.empty() && !chains_.back().pages.empty()) scan.granuleOffset = chains_.back().pages.back().granule;
  chains_.emplace_back();
  chains_.back().header = *header;
  scan.audioPackets = 0;
  return true;
}

// Counts the chain's audio packets up to the first that carries a granule position; that
// granule less what they decode is where the audio begins. A start within the slack of real
// streams' granules is an encoder's rounding, not a stream joined midway.
void SpeexStreamReader::FindAudioStart(const ogg_packet& packet, ScanState& scan) {
  ++scan.audioPackets;
  if (packet.granulepos == -1) return;
  ChainRecord& chain = chains_.back();
  const int64_t framesPerPacket = std::max<int32_t>(chain.header.frames_per_packet, 0);
  const int64_t frameSize = FrameSamplesOfMode(chain.header.mode);
  const int64_t decoded = SaturatingMultiply(scan.audioPackets, framesPerPacket * frameSize);
  const int64_t start = SaturatingSubtract(packet.granulepos, decoded);
  if (start > kGranuleSlackFrames * frameSize) chain.audioStart = start;
  scan.audioPackets = -1;  // found
}

// The comment packet of the newest chain. One that does not parse costs the chain its
// comments, not the file.
void SpeexStreamReader::TakeComments(const ogg_packet& packet) {
  std::optional<CommentList> parsed = ParseComments(packet.packet, packet.bytes);
  chains_.back().comments = parsed ? std::move(*parsed) : CommentList();
}

// An audio packet that ends its page with a granule position: one entry in the newest chain's
// page index.
void SpeexStreamReader::IndexPage(const ogg_page& page, const ogg_packet& packet, const ScanState& scan) {
  ChainRecord& chain = chains_.back();
  chain.pages.push_back({SaturatingAdd(scan.granuleOffset, packet.granulepos)});
  chain.compressedBytes += page.header_len + page.body_len;
}

const ChainRecord* SpeexStreamReader::ChainAt(int32_t index) const noexcept {
  index = Resolve(index);
  if (index < 0 || index >= ChainCount()) return nullptr;
  return &chains_[static_cast<size_t>(index)];
}

const SpeexHeader* SpeexStreamReader::ChainHeader(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? &chain->header : nullptr;
}

int32_t SpeexStreamReader::ChainRate(int32_t index) const noexcept {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->rate : 0;
}

int32_t SpeexStreamReader::ChainChannels(int32_t index) const noexcept {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->nb_channels : 0;
}

int64_t SpeexStreamReader::ChainEndGranule(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  if (chain == nullptr || chain->pages.empty()) return 0;
  return chain->pages.back().granule;
}

int64_t SpeexStreamReader::ChainStartGranule(int32_t index) const noexcept {
  index = Resolve(index);
  if (ChainAt(index) == nullptr || index == 0) return 0;
  return ChainEndGranule(index - 1);
}

int64_t SpeexStreamReader::ChainSamples(int32_t index) const noexcept {
  index = Resolve(index);
  const ChainRecord* chain = ChainAt(index);
  if (chain == nullptr) return 0;
  // Cumulative granules are never negative, so the difference fits.
  const int64_t samples = ChainEndGranule(index) - ChainStartGranule(index);
  return chain->audioStart <= samples ? samples - chain->audioStart : samples;
}

int64_t SpeexStreamReader::ChainDurationMs(int32_t index) const noexcept {
  index = Resolve(index);
  if (ChainAt(index) == nullptr) return 0;
  return ScaleByThousand(ChainSamples(index), ChainRate(index));
}

int64_t SpeexStreamReader::ChainBytes(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->compressedBytes : 0;
}

int64_t SpeexStreamReader::TotalDurationMs() const noexcept {
  int64_t total = 0;
  for (int32_t i = 0; i < ChainCount(); ++i) total = SaturatingAdd(total, ChainDurationMs(i));
  return total;
}

double SpeexStreamReader::AverageBitrate() const noexcept {
  const int64_t duration = TotalDurationMs();
  if (duration == 0) return 0.0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < ChainCount(); ++i) bytes = SaturatingAdd(bytes, ChainBytes(i));
  return static_cast<double>(bytes) * 8.0 / (static_cast<double>(duration) * 0.001);
}

}  // namespace speexflt
