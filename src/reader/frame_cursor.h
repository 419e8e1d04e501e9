// The frame cursor: one walk through a file's chains, frame by frame, as decoding delivers them.
// Decoding runs it over libspeex's decoder; the scan runs the very same cursor over a count of
// the frames that decoder would take from each packet, so that what opening declares is what
// the reads deliver.
//
// The cursor follows the packet walk: it sets up its frame source at each chain's header (the
// beginning-of-stream packet), passes over the comment packet, and takes the frames of every
// audio packet (number 2 and up within its chain), as many as the chain's header gives a packet
// and the bound below allows, up to the first that the packet's bits do not hold.
#pragma once

#include <cstdint>
#include <memory>

#include <speex/speex_header.h>

#include "format/stream_layout.h"
#include "reader/packet_walk.h"
#include "reader/read_failure.h"

namespace speexflt {

// How much a packet may deliver. A header can claim any number of frames per packet, and zero
// bits decode as valid frames of 5 bits, so without a bound one packet of a small file could
// expand to gigabytes. Granule positions cannot be the bound for every packet: cuts, captures and
// remuxes carry negative, restarted, shifted or frame-counting granules over audio that decodes.
//   No encoder puts more frames in a packet than kMaxFramesPerPacket (stream_layout.h), so that
//   many frames of every packet are always delivered, whatever the granules say.
//   Frames past that many are delivered only while the frames taken from the page's packets stay
//   within the page's granule advance and kGranuleSlackFrames frames more.
// Real streams' granules agree with what their pages decode to within this many frames. Measured
// on speexenc's files (1 to 10 frames per packet), ffmpeg's, GStreamer's and this module's own,
// in every mode, mono and stereo, from 50 ms to minutes: a page decodes at most 1.5 frames past
// its granule advance (the codec's delay and the last frame's padding, on a save that fits one
// page).
constexpr int32_t kGranuleSlackFrames = 2;

// What a cursor takes its frames from.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // A chain whose header has passed the cursor's checks begins: the samples per channel of its
  // frames, or 0 when no decoder can be made for it. Throws std::bad_alloc.
  virtual int32_t SetUp(const SpeexHeader& header) = 0;
  // An audio packet's bits, whose frames come next. Throws std::bad_alloc.
  virtual void Load(const unsigned char* bytes, long length) = 0;
  // The loaded packet's next frame into out (frame size x channels floats, interleaved for two
  // channels; out may be null where nothing is decoded). false when the packet holds no further
  // frame: libspeex would find its bits used up, a terminator, or bits that make no frame, or
  // would run past the packet's end.
  virtual bool NextFrame(float* out, int32_t channels) = 0;
};

class FrameCursor {
 public:
  // Walks the stream from where it stands.
  FrameCursor(ByteStream& stream, std::unique_ptr<FrameSource> source);
  FrameCursor(const FrameCursor&) = delete;
  FrameCursor& operator=(const FrameCursor&) = delete;

  enum class Step {
    kPacket,  // a packet was taken from the walk: packet() is it (its frames, if any, come next)
    kFrame,   // a frame was delivered into out: frameFloats() floats
    kEnd,     // the file holds no further frame
    kFailed,  // a chain's decoder cannot be set up (failure() says why), or a frame is due with
              // none set up; a later step goes on after a failed set-up, and stays failed at a frame
  };
  // The next step. Throws std::bad_alloc when memory runs out; the cursor may go on after it.
  Step Next(float* out);

  const WalkPacket& packet() const { return packet_; }
  const PacketWalk& walk() const { return walk_; }
  PacketWalk& walk() { return walk_; }
  // Samples per channel of the current chain's frames.
  int32_t frameSize() const { return frameSize_; }
  // The channels every frame is delivered in: the first chain set up's; -1 before it.
  int32_t outputChannels() const { return outputChannels_; }
  int32_t frameFloats() const { return frameSize_ * outputChannels_; }
  ReadFailure failure() const { return failure_; }

 private:
  enum class Phase : uint8_t {
    kTake,      // the next packet is to be taken
    kTaken,     // packet_ was given out; what it means is still to be done
    kInPacket,  // packet_ is loaded; frameIndex_ of its frames are done
  };

  // A chain begins: its header is checked and the source set up. false with failure_ set.
  bool BeginChain();
  // The page just taken in bounds the frames of the packets it completes.
  void BoundPage();
  bool PageAllowsAnotherFrame() const;

  PacketWalk walk_;
  std::unique_ptr<FrameSource> source_;
  WalkPacket packet_;
  Phase phase_ = Phase::kTake;
  bool ready_ = false;            // the source is set up for the current chain
  int32_t frameSize_ = 0;
  int32_t framesPerPacket_ = 2;   // the chain header's frames_per_packet; 2 until the first set-up,
                                  // so that audio before any chain that can be set up fails at its frame
  int32_t outputChannels_ = -1;
  int32_t frameIndex_ = 0;
  ReadFailure failure_ = ReadFailure::kNone;
  // The bound on frames past kMaxFramesPerPacket, in samples per channel: what the granule of
  // the page being decoded advances over the chain's granule before it (0 when it does not
  // advance, or carries none), and what the packets completed on it have delivered.
  int64_t lastPageGranule_ = 0;  // the chain's latest page granule; 0 at the chain's start
  int64_t pageAdvance_ = 0;
  int64_t pageSamples_ = 0;
};

}  // namespace speexflt
