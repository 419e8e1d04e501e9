// Decoding's frame source: libspeex's decoder.
#include <climits>

#include <speex/speex.h>
#include <speex/speex_callbacks.h>

#include "reader/frame_sources.h"

namespace speexflt {

SpeexFrameDecoder::SpeexFrameDecoder() : stereo_{} {
  stereo_.balance = 1.0f;
  stereo_.e_ratio = 0.5f;
  bits_.Init();
}

int32_t SpeexFrameDecoder::SetUp(const SpeexHeader& header) {
  // The old decoder goes before the new one is made, so a failed set-up leaves none behind and the
  // two never coexist.
  decoder_.reset();
  decoder_.reset(speex_decoder_init(speex_mode_list[header.mode]));
  if (decoder_ == nullptr) return 0;
  speex_decoder_ctl(decoder_.get(), SPEEX_SET_ENH, &enhancement_);
  speex_decoder_ctl(decoder_.get(), SPEEX_GET_FRAME_SIZE, &frameSize_);
  SpeexCallback stereo{};  // the decoder keeps a copy
  stereo.callback_id = SPEEX_INBAND_STEREO;
  stereo.func = speex_std_stereo_request_handler;
  stereo.data = &stereo_;
  speex_decoder_ctl(decoder_.get(), SPEEX_SET_HANDLER, &stereo);
  return frameSize_;
}

void SpeexFrameDecoder::Load(const unsigned char* bytes, long length) {
  // libspeex takes the length as an int, so a longer packet is cut to INT_MAX rather than narrowed
  // to a wrong or negative count.
  speex_bits_read_from(bits_.get(), reinterpret_cast<const char*>(bytes),
                       length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

bool SpeexFrameDecoder::NextFrame(float* out, int32_t channels) {
  if (speex_decode(decoder_.get(), bits_.get(), out) != 0) return false;
  // A decode can return 0 after reading past the packet's end; the count is then negative, and the
  // frame already written to out is dropped.
  if (speex_bits_remaining(bits_.get()) < 0) return false;
  // The decoder writes one channel; this spreads it in place, so 320 samples become 640 floats and
  // out must have room for both channels.
  if (channels == 2) speex_decode_stereo(out, frameSize_, &stereo_);
  return true;
}

}  // namespace speexflt
