/*
 * Calls libspeex with one frame per packet in both directions, choosing the mode from the sample
 * rate alone. Each function that needs an encoder or decoder creates its own and destroys it
 * before returning, so calls share no codec state. Within one call the codec's memory runs on from
 * frame to frame, so PlainDecode needs the packets in the order PlainEncode returned them.
 */
#include "plain_codec.h"

#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_stereo.h>

// Uses the same bounds as SpeexModeForRate, and the two must change together: 12500 gives 160 and
// 12501 gives 320, while 25000 gives 320 and 25001 gives 640.
int FrameSamplesForRate(int rate) { return rate <= 12500 ? 160 : rate <= 25000 ? 320 : 640; }

const SpeexMode* SpeexModeForRate(int rate) {
  return speex_lib_get_mode(rate <= 12500 ? SPEEX_MODEID_NB : rate <= 25000 ? SPEEX_MODEID_WB : SPEEX_MODEID_UWB);
}

std::string LibspeexVersion() {
  // libspeex points this at its own text; returning a std::string copies it.
  const char* version = nullptr;
  speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, &version);
  return version;
}

int DecoderDelayForRate(int rate) {
  void* decoder = speex_decoder_init(SpeexModeForRate(rate));
  spx_int32_t delay = 0;
  speex_decoder_ctl(decoder, SPEEX_GET_LOOKAHEAD, &delay);
  speex_decoder_destroy(decoder);
  return delay;
}

int EncoderLookaheadForRate(int rate) {
  void* encoder = speex_encoder_init(SpeexModeForRate(rate));
  spx_int32_t delay = 0;
  speex_encoder_ctl(encoder, SPEEX_GET_LOOKAHEAD, &delay);
  speex_encoder_destroy(encoder);
  return delay;
}

int CodecDelayForRate(int rate) { return EncoderLookaheadForRate(rate) + DecoderDelayForRate(rate); }

std::vector<Bytes> PlainEncode(const PlainSettings& settings, const std::vector<float>& signal,
                               int silence) {
  void* encoder = speex_encoder_init(SpeexModeForRate(settings.rate));
  // speex_encoder_ctl takes an untyped pointer, so each variable must have the type its request
  // reads: spx_int32_t for these, but float for the VBR quality.
  spx_int32_t frameSize = 0, complexity = settings.complexity, rate = settings.rate,
              quality = settings.quality, on = 1;
  float vbrQuality = static_cast<float>(settings.quality);
  speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
  speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  speex_encoder_ctl(encoder, SPEEX_SET_SAMPLING_RATE, &rate);
  // VBR reads its quality through a request of its own. VAD is asked for only without VBR, which
  // already implies it.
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
  // Counts values, not sample frames. At 8000 Hz mono, 400 samples plus 100 of silence make 500,
  // so frames start at 0, 160, 320 and 480: the third is half signal, the fourth all silence.
  const size_t end = signal.size() + static_cast<size_t>(silence) * settings.channels;
  const size_t frameValues = static_cast<size_t>(frameSize) * settings.channels;
  for (size_t start = 0; start < end; start += frameValues) {
    std::vector<float> frame(frameValues, 0.0f);
    for (size_t i = 0; i < frameValues && start + i < signal.size(); ++i) frame[i] = signal[start + i];
    // The frames of silence after the signal carry no stereo image of their own.
    if (settings.channels == 2 && start < signal.size()) speex_encode_stereo(frame.data(), frameSize, &bits);
    // For frames of the signal, the stereo call must come first: it writes the side information
    // ahead of the frame and mixes the samples down to mono in place, and mono is what this call
    // reads.
    speex_encode(encoder, frame.data(), &bits);
    char packet[2000];
    const int length = speex_bits_write(&bits, packet, sizeof packet);
    speex_bits_reset(&bits);
    packets.emplace_back(packet, packet + length);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}

std::vector<float> PlainDecode(int rate, int channels, const std::vector<Bytes>& packets) {
  void* decoder = speex_decoder_init(SpeexModeForRate(rate));
  spx_int32_t frameSize = 0, on = 1;
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
  speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
  // With these values both channels come out equally loud until a packet brings stereo
  // information. The handler writes to this object during speex_decode, so it must live as long as
  // the decoder.
  SpeexStereoState stereo = {};
  stereo.balance = 1.0f;
  stereo.e_ratio = 0.5f;
  SpeexCallback callback = {};
  callback.callback_id = SPEEX_INBAND_STEREO;
  callback.func = speex_std_stereo_request_handler;
  callback.data = &stereo;
  speex_decoder_ctl(decoder, SPEEX_SET_HANDLER, &callback);
  SpeexBits bits;
  speex_bits_init(&bits);

  std::vector<float> samples;
  // Room for two channels even in mono, because speex_decode_stereo expands the decoded mono frame
  // in place.
  std::vector<float> frame(static_cast<size_t>(frameSize) * 2);
  for (const Bytes& packet : packets) {
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
    // The first packet that gives no frame ends the whole decode, and the samples gathered so far
    // are returned.
    if (speex_decode(decoder, &bits, frame.data()) != 0) break;
    if (channels == 2) speex_decode_stereo(frame.data(), frameSize, &stereo);
    samples.insert(samples.end(), frame.begin(), frame.begin() + frameSize * channels);
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  return samples;
}
