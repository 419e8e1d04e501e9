// The two sources a frame cursor takes its frames from: libspeex's decoder, for decoding, and a
// count of the frames that decoder takes from a packet, for the scan.
#pragma once

#include <cstdint>

#include <speex/speex_bits.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include "format/codec_states.h"
#include "reader/frame_cursor.h"

namespace speexflt {

// libspeex's decoder, set up afresh for each chain: enhancement on, the chain's mode, an
// in-band stereo handler whose state the first chain establishes and every chain keeps.
class SpeexFrameDecoder final : public FrameSource {
 public:
  SpeexFrameDecoder();
  int32_t SetUp(const SpeexHeader& header) override;
  void Load(const unsigned char* bytes, long length) override;
  bool NextFrame(float* out, int32_t channels) override;

 private:
  SpeexDecoder decoder_;     // the current chain's; none before the first chain or after a failed set-up
  SpeexBitsState bits_;      // holds the audio packet being decoded
  SpeexStereoState stereo_;  // in-band stereo state
  int32_t enhancement_ = 1;  // SPEEX_SET_ENH value for every set-up (on)
  int32_t frameSize_ = 0;
};

// The frames libspeex's decoder of a chain's mode takes from a packet, found by reading the
// packet's bits as that decoder reads them, through libspeex's own bit unpacker, without
// decoding: each layer's sub-mode from its header bits, then the bits that sub-mode's frame
// takes (libspeex's tables), in-band requests and terminators as its decoder treats them. A
// frame counts where the decoder would return 0 with no bits read past the packet's end.
class SpeexFrameCounter final : public FrameSource {
 public:
  int32_t SetUp(const SpeexHeader& header) override;
  // The unpacker reads the packet where it lies, until the next packet is taken from the walk.
  void Load(const unsigned char* bytes, long length) override;
  bool NextFrame(float* out, int32_t channels) override;

 private:
  SpeexBits bits_{};  // over the packet's own bytes: nothing to allocate or release
  int mode_ = 0;
};

}  // namespace speexflt
