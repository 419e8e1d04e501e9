// The scan's frame source: the frames libspeex's decoder would take from each packet, found from
// the packet's bits alone. Each step below is the step of libspeex's nb_decode or sb_decode (and
// of the in-band handlers the reader's decoder has) that reads the same bits, in the same order,
// through the same unpacker; where the decoder would return non-zero, so does this.
#include <climits>

#include <speex/speex.h>

#include "format/stream_layout.h"
#include "reader/frame_sources.h"

namespace speexflt {
namespace {

// Bits per frame of a layer's sub-modes, its header bits included, as libspeex's mode tables
// give them; -1 for a sub-mode the layer does not have.
struct LayerBits {
  int bits[16];

  explicit LayerBits(const SpeexMode& mode, int submodes) {
    for (int i = 0; i < 16; ++i) {
      bits[i] = i;
      if (i >= submodes || speex_mode_query(&mode, SPEEX_SUBMODE_BITS_PER_FRAME, &bits[i]) != 0) bits[i] = -1;
    }
  }
};

// The narrowband layer's 16 sub-mode numbers and the sub-band layers' 8.
const LayerBits& NarrowbandBits() {
  static const LayerBits layer(speex_nb_mode, 16);
  return layer;
}
const LayerBits& WidebandBits() {
  static const LayerBits layer(speex_wb_mode, 8);
  return layer;
}
const LayerBits& UltraWidebandBits() {
  static const LayerBits layer(speex_uwb_mode, 8);
  return layer;
}

constexpr int kNarrowbandHeaderBits = 5;  // the wideband bit and a 4-bit sub-mode
constexpr int kSubbandHeaderBits = 4;     // the wideband bit and a 3-bit sub-mode

// What the narrowband decoder passes over for a wideband block met where a narrowband one
// starts, by its sub-mode: libspeex's own table, header bits included (0 for sub-modes it has
// none for, which so step back over their header).
constexpr int kWidebandSkipBits[8] = {0, 36, 112, 192, 352, 0, 0, 0};

// The bits an in-band request's payload takes, by its 4-bit code: what libspeex passes over for
// a code without a handler, and what the one handler the reader sets up, in-band stereo (code
// 9), reads.
int InbandRequestBits(unsigned code) {
  if (code < 2) return 1;
  if (code < 8) return 4;
  if (code < 10) return 8;
  if (code < 12) return 16;
  if (code < 14) return 32;
  return 64;
}

// libspeex's nb_decode up to its sub-mode, then the sub-mode's bits: 0 for a frame, non-zero
// where nb_decode returns so.
int TakeNarrowbandLayer(SpeexBits* bits) {
  unsigned submode;
  do {
    if (speex_bits_remaining(bits) < kNarrowbandHeaderBits) return -1;
    if (speex_bits_unpack_unsigned(bits, 1)) {
      // Up to two wideband blocks before the narrowband one are passed over.
      unsigned wideband = speex_bits_unpack_unsigned(bits, 3);
      speex_bits_advance(bits, kWidebandSkipBits[wideband] - kSubbandHeaderBits);
      if (speex_bits_remaining(bits) < kNarrowbandHeaderBits) return -1;
      if (speex_bits_unpack_unsigned(bits, 1)) {
        wideband = speex_bits_unpack_unsigned(bits, 3);
        speex_bits_advance(bits, kWidebandSkipBits[wideband] - kSubbandHeaderBits);
        if (speex_bits_unpack_unsigned(bits, 1)) return -2;  // a third: corrupt
      }
    }
    if (speex_bits_remaining(bits) < 4) return -1;
    submode = speex_bits_unpack_unsigned(bits, 4);
    if (submode == 15) return -1;  // a terminator
    if (submode == 14) {
      // A Speex in-band request.
      speex_bits_advance(bits, InbandRequestBits(speex_bits_unpack_unsigned(bits, 4)));
    } else if (submode == 13) {
      // A user in-band request, as libspeex's default handler passes over it.
      const unsigned bytes = speex_bits_unpack_unsigned(bits, 4);
      speex_bits_advance(bits, 5 + 8 * static_cast<int>(bytes));
    } else if (submode > 8) {
      return -2;  // no such sub-mode
    }
  } while (submode > 8);
  // Sub-mode 0 is the null mode: its header is the whole frame.
  if (submode != 0) speex_bits_advance(bits, NarrowbandBits().bits[submode] - kNarrowbandHeaderBits);
  return 0;
}

// libspeex's sb_decode once the band below it is decoded: the band's header, if its wideband
// bit is set, and its sub-mode's bits.
int TakeSubbandLayer(SpeexBits* bits, const LayerBits& layer) {
  if (speex_bits_remaining(bits) <= 0 || speex_bits_peek(bits) == 0) return 0;  // the band below alone
  speex_bits_unpack_unsigned(bits, 1);
  const unsigned submode = speex_bits_unpack_unsigned(bits, 3);
  if (submode == 0) return 0;  // the null mode
  if (layer.bits[submode] < 0) return -2;
  speex_bits_advance(bits, layer.bits[submode] - kSubbandHeaderBits);
  return 0;
}

}  // namespace

int32_t SpeexFrameCounter::SetUp(const SpeexHeader& header) {
  mode_ = header.mode;
  return FrameSamplesOfMode(mode_);
}

void SpeexFrameCounter::Load(const unsigned char* bytes, long length) {
  // The state speex_bits_read_from leaves (decoding's copy of the packet, which needs a buffer),
  // over the packet itself: the same length, cut where decoding cuts it, the same bit count, at
  // its first bit. The unpacker's reads never write.
  const int chars = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  bits_ = SpeexBits{};
  bits_.chars = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  bits_.buf_size = chars;
  bits_.nbBits = static_cast<int>(static_cast<unsigned>(chars) << 3);
}

bool SpeexFrameCounter::NextFrame(float* /*out*/, int32_t /*channels*/) {
  SpeexBits* bits = &bits_;
  int result = TakeNarrowbandLayer(bits);
  if (result == 0 && mode_ >= kModeWideband) result = TakeSubbandLayer(bits, WidebandBits());
  if (result == 0 && mode_ >= kModeUltraWideband) result = TakeSubbandLayer(bits, UltraWidebandBits());
  return result == 0 && speex_bits_remaining(bits) >= 0;
}

}  // namespace speexflt
