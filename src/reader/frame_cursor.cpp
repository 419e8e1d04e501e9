#include "reader/frame_cursor.h"

#include <algorithm>
#include <optional>

#include <speex/speex.h>

#include "format/stream_layout.h"
#include "reader/checked_math.h"

namespace speexflt {
namespace {

// Why no decoder can be set up for a header, or kNone.
ReadFailure CheckHeader(const SpeexHeader& header) {
  if (header.mode < 0 || header.mode >= kModeCount) return ReadFailure::kNoSuchMode;
  const int version = speex_mode_list[header.mode]->bitstream_version;
  if (version < header.mode_bitstream_version) return ReadFailure::kNewerVersion;
  if (version > header.mode_bitstream_version) return ReadFailure::kOlderVersion;
  return ReadFailure::kNone;
}

}  // namespace

FrameCursor::FrameCursor(ByteStream& stream, std::unique_ptr<FrameSource> source)
    : walk_(stream), source_(std::move(source)) {}

FrameCursor::Step FrameCursor::Next(float* out) {
  for (;;) {
    switch (phase_) {
      case Phase::kTake:
        switch (walk_.Next(&packet_)) {
          case PacketWalk::Step::kPage:
            BoundPage();
            break;
          case PacketWalk::Step::kEnd:
            // Everything is released, and nothing is left to be seen again: later steps end
            // here at once, changing nothing.
            packet_ = WalkPacket{};
            return Step::kEnd;
          case PacketWalk::Step::kPacket:
            phase_ = Phase::kTaken;
            return Step::kPacket;
        }
        break;

      case Phase::kTaken:
        phase_ = Phase::kTake;
        if (packet_.ogg.b_o_s) {
          // The beginning-of-stream packet is the chain's header.
          if (!BeginChain()) return Step::kFailed;
        } else if (packet_.index >= kFirstAudioPacketNo) {
          source_->Load(packet_.ogg.packet, packet_.ogg.bytes);
          frameIndex_ = 0;
          phase_ = Phase::kInPacket;
        }
        // A comment packet holds no audio.
        break;

      case Phase::kInPacket:
        // Past kMaxFramesPerPacket frames a packet goes on only as far as its page's granules
        // account for.
        if (frameIndex_ >= framesPerPacket_ ||
            (frameIndex_ >= kMaxFramesPerPacket && !PageAllowsAnotherFrame())) {
          phase_ = Phase::kTake;
          break;
        }
        if (!ready_) return Step::kFailed;  // no chain set up for this frame
        ++frameIndex_;
        if (!source_->NextFrame(out, outputChannels_)) {
          phase_ = Phase::kTake;
          break;
        }
        pageSamples_ += frameSize_;
        return Step::kFrame;
    }
  }
}

bool FrameCursor::BeginChain() {
  ready_ = false;
  lastPageGranule_ = 0;  // the chain's granules count from its own start
  pageAdvance_ = 0;
  // The scan took every header of the file, so this one parses; a cursor of its own checks.
  const std::optional<SpeexHeader> header = ReadStreamHeader(packet_.ogg.packet, packet_.ogg.bytes);
  const ReadFailure refusal = header ? CheckHeader(*header) : ReadFailure::kCannotReadHeader;
  if (refusal != ReadFailure::kNone) {
    failure_ = refusal;
    return false;
  }
  const int32_t frameSize = source_->SetUp(*header);
  if (frameSize <= 0) {
    failure_ = ReadFailure::kNoDecoder;
    return false;
  }
  frameSize_ = frameSize;
  framesPerPacket_ = header->frames_per_packet;
  if (outputChannels_ == -1) outputChannels_ = header->nb_channels;
  ready_ = true;
  return true;
}

void FrameCursor::BoundPage() {
  const int64_t granule = ogg_page_granulepos(&walk_.page());
  pageSamples_ = 0;
  pageAdvance_ = 0;
  if (granule == -1) return;  // no packet ends here, or the writer gave none
  pageAdvance_ = std::max<int64_t>(SaturatingSubtract(granule, lastPageGranule_), 0);
  lastPageGranule_ = granule;
}

bool FrameCursor::PageAllowsAnotherFrame() const {
  const int64_t allowed = SaturatingAdd(pageAdvance_, static_cast<int64_t>(kGranuleSlackFrames) * frameSize_);
  return pageSamples_ + frameSize_ <= allowed;
}

}  // namespace speexflt
