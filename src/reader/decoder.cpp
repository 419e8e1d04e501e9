// Decoding: the reader's frames, one per call, chain after chain.
#include <algorithm>
#include <climits>
#include <new>

#include <speex/speex.h>
#include <speex/speex_callbacks.h>

#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/stream_reader.h"

namespace speexflt {

SpeexStreamReader::Decoding::Decoding() : stereo{} {
  stereo.balance = 1.0f;
  stereo.e_ratio = 0.5f;
  bits.Init();
}

int SpeexStreamReader::DecodeNextFrame(float* out) {
  if (!walk_ || out == nullptr) return -1;
  Decoding& d = decoding_;
  for (;;) {
    switch (d.phase) {
      case Phase::kInPacket:
        // Past kMaxFramesPerPacket frames a packet goes on only as far as its page's granules
        // account for.
        if (d.frameIndex >= d.framesPerPacket ||
            (d.frameIndex >= kMaxFramesPerPacket && !PageAllowsAnotherFrame())) {
          d.phase = Phase::kPacketDone;
          break;
        }
        if (d.decoder == nullptr) return -1;  // its chain's set-up failed
        ++d.frameIndex;
        if (!DecodeFrame(out)) {
          d.phase = Phase::kPacketDone;
          break;
        }
        d.pageSamples += d.frameSize;
        return d.outputChannels * d.frameSize;

      case Phase::kPacketDone:
        FinishPacket();
        d.phase = Phase::kBetweenPackets;
        break;

      case Phase::kBetweenPackets:
        switch (walk_->Next(&d.packet)) {
          case PacketWalk::Step::kPage:
            BoundPage();
            break;
          case PacketWalk::Step::kEnd:
            // Everything is released, and nothing is left to be seen again: later calls end
            // here at once, changing nothing.
            d.packet = ogg_packet{};
            return 0;
          case PacketWalk::Step::kPacket:
            d.phase = Phase::kPacketDone;
            if (d.packet.b_o_s) {
              // The beginning-of-stream packet is the chain's header, whatever number it has.
              if (!BeginChain()) return -1;
            } else if (d.packet.packetno >= kFirstAudioPacketNo) {
              LoadPacket();
            }
            // A comment packet (or a header) holds no audio, but its end-of-stream mark counts.
            break;
        }
        break;
    }
  }
}

// The packets that the page just taken in completes are held to its granule advance.
void SpeexStreamReader::BoundPage() {
  Decoding& d = decoding_;
  const int64_t granule = ogg_page_granulepos(&walk_->page());
  d.pageSamples = 0;
  d.pageAdvance = 0;
  if (granule == -1) return;  // no packet ends here, or the writer gave none
  d.pageAdvance = std::max<int64_t>(SaturatingSubtract(granule, d.lastPageGranule), 0);
  d.lastPageGranule = granule;
}

// Whether a frame past the kMaxFramesPerPacket that every packet delivers stays within its page's
// granule advance and the slack.
bool SpeexStreamReader::PageAllowsAnotherFrame() const {
  const Decoding& d = decoding_;
  const int64_t allowed = SaturatingAdd(d.pageAdvance, static_cast<int64_t>(kGranuleSlackFrames) * d.frameSize);
  return d.pageSamples + d.frameSize <= allowed;
}

// A chain begins (beginning-of-stream packet): sets up the decoder from the chain table's
// header. false after a set-up failure.
bool SpeexStreamReader::BeginChain() {
  Decoding& d = decoding_;
  if (!d.atChainStart) {
    // A chain that no end-of-stream packet announced: the walk follows a new stream from the
    // next page.
    walk_->FollowNextStream();
    if (currentChain_ < INT32_MAX) ++currentChain_;
  }
  d.atChainStart = false;
  d.decoder.reset();
  d.decoder = SetUpDecoder(ChainHeader(currentChain_));
  d.lastPageGranule = 0;  // the chain's granules count from its own start
  d.pageAdvance = 0;
  return d.decoder != nullptr;
}

// Checks a chain header and returns a libspeex decoder configured for it (enhancement, frame
// size, in-band stereo handler, frames per packet, output channels), or none with failure_ set.
SpeexDecoder SpeexStreamReader::SetUpDecoder(const SpeexHeader* header) {
  if (header == nullptr) {
    failure_ = ReadFailure::kCannotReadHeader;
    return nullptr;
  }
  if (header->mode < 0 || header->mode >= kModeCount) {
    failure_ = ReadFailure::kNoSuchMode;
    return nullptr;
  }
  const SpeexMode* mode = speex_mode_list[header->mode];
  if (mode->bitstream_version < header->mode_bitstream_version) {
    failure_ = ReadFailure::kNewerVersion;
    return nullptr;
  }
  if (mode->bitstream_version > header->mode_bitstream_version) {
    failure_ = ReadFailure::kOlderVersion;
    return nullptr;
  }
  SpeexDecoder decoder(speex_decoder_init(mode));
  if (decoder == nullptr) {
    failure_ = ReadFailure::kNoDecoder;
    return nullptr;
  }
  Decoding& d = decoding_;
  speex_decoder_ctl(decoder.get(), SPEEX_SET_ENH, &d.enhancement);
  speex_decoder_ctl(decoder.get(), SPEEX_GET_FRAME_SIZE, &d.frameSize);
  SpeexCallback stereo{};  // the decoder keeps a copy
  stereo.callback_id = SPEEX_INBAND_STEREO;
  stereo.func = speex_std_stereo_request_handler;
  stereo.data = &d.stereo;
  speex_decoder_ctl(decoder.get(), SPEEX_SET_HANDLER, &stereo);
  d.framesPerPacket = header->frames_per_packet;
  if (d.outputChannels == -1) d.outputChannels = header->nb_channels;
  return decoder;
}

// An audio packet: its bits go to the unpacker, and its frames are decoded from the next step.
void SpeexStreamReader::LoadPacket() {
  Decoding& d = decoding_;
  speex_bits_read_from(d.bits.get(), reinterpret_cast<char*>(d.packet.packet),
                       d.packet.bytes > INT_MAX ? INT_MAX : static_cast<int>(d.packet.bytes));
  d.frameIndex = 0;
  d.phase = Phase::kInPacket;
}

// A packet is finished: an end-of-stream mark ends its chain.
void SpeexStreamReader::FinishPacket() {
  if (!decoding_.packet.e_o_s) return;
  decoding_.atChainStart = true;
  walk_->FollowNextStream();
  if (currentChain_ < INT32_MAX) ++currentChain_;
}

// Decodes one frame into out. false when the packet holds no further frame: libspeex found its
// bits used up, a terminator, or bits that make no frame, or the frame ran past the packet's
// end. Such a "frame" is not delivered, so a header claiming more frames per packet than the
// packet holds costs nothing beyond the frames that are there.
bool SpeexStreamReader::DecodeFrame(float* out) {
  Decoding& d = decoding_;
  if (speex_decode(d.decoder.get(), d.bits.get(), out) != 0) return false;
  if (speex_bits_remaining(d.bits.get()) < 0) return false;
  if (d.outputChannels == 2) speex_decode_stereo(out, d.frameSize, &d.stereo);
  return true;
}

}  // namespace speexflt
