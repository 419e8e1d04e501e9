/*
 * Encodes interleaved samples with libspeex into one packet per frame. The settings are applied
 * once, before the first frame, and one encoder then serves the whole signal, since each frame is
 * coded with the memory of those before it. Unlike PlainEncode, it adds no silence after the
 * signal, so in stereo every frame carries side information.
 */
#include "reference_encode.h"

#include <speex/speex.h>
#include <speex/speex_stereo.h>

std::vector<Bytes> PlainEncodeLoop(const PlainSettings& settings, const std::vector<float>& samples) {
  const int modeId = settings.rate <= 12500 ? SPEEX_MODEID_NB
                     : settings.rate <= 25000 ? SPEEX_MODEID_WB
                                              : SPEEX_MODEID_UWB;
  void* encoder = speex_encoder_init(speex_lib_get_mode(modeId));
  spx_int32_t frameSize = 0, complexity = settings.complexity, rate = settings.rate,
              quality = settings.quality, on = 1;
  // The VBR quality request reads a float, the plain quality request an spx_int32_t, so both forms
  // are kept.
  float vbrQuality = static_cast<float>(settings.quality);
  speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
  speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  speex_encoder_ctl(encoder, SPEEX_SET_SAMPLING_RATE, &rate);
  if (settings.vbr) {
    speex_encoder_ctl(encoder, SPEEX_SET_VBR_QUALITY, &vbrQuality);
    speex_encoder_ctl(encoder, SPEEX_SET_VBR, &on);
  } else {
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    if (settings.vad) speex_encoder_ctl(encoder, SPEEX_SET_VAD, &on);
  }
  if (settings.dtx) speex_encoder_ctl(encoder, SPEEX_SET_DTX, &on);
  SpeexBits bits;
  speex_bits_init(&bits);

  std::vector<Bytes> packets;
  const size_t frameValues = static_cast<size_t>(frameSize) * settings.channels;
  // The packet count is rounded up: 400 mono samples at 8000 Hz start frames at 0, 160 and 320,
  // giving three packets. An empty signal gives none.
  for (size_t start = 0; start < samples.size(); start += frameValues) {
    std::vector<float> frame(frameValues, 0.0f);  // the last one padded with silence
    for (size_t i = 0; i < frameValues && start + i < samples.size(); ++i) frame[i] = samples[start + i];
    // Has to precede speex_encode, which reads the mono mix this leaves in frame.
    if (settings.channels == 2) speex_encode_stereo(frame.data(), frameSize, &bits);
    speex_encode(encoder, frame.data(), &bits);
    char packet[2000];
    const int length = speex_bits_write(&bits, packet, sizeof packet);
    // Without this, each packet would also contain the frames before it.
    speex_bits_reset(&bits);
    packets.emplace_back(packet, packet + length);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}
