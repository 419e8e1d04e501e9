// The scan's count of frames against libspeex's decoder, frame by frame: for packets of every
// sub-mode that libspeex's encoder makes in each mode (quality 0 to 10, VBR, VAD and DTX, in-band
// stereo, ten frames a packet), for random bytes, and for bit strings built to reach each of the
// decoder's branches (terminators, in-band requests of every code, user requests, wideband blocks
// where a narrowband one starts, sub-modes that do not exist, frames cut at any bit), the count
// says "a frame" exactly where the decoder delivers one, and ends the packet exactly where it does.
#include <gtest/gtest.h>

#include <speex/speex.h>
#include <speex/speex_stereo.h>

#include <random>
#include <string>
#include <vector>

#include "format/stream_layout.h"
#include "ogg_build.h"
#include "reader/frame_sources.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// Packets of ten frames each from libspeex's encoder at the settings, closed with a terminator.
std::vector<Bytes> Encoded(int mode, int channels, int quality, bool vbr, bool vad, int seed) {
  const int frameSize = FrameSize(mode);
  const std::vector<int16_t> signal = SpeechLikeSignal(8000 << mode, channels, frameSize * 40, seed);
  void* encoder = speex_encoder_init(speex_mode_list[mode]);
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  int on = 1;
  if (vbr) speex_encoder_ctl(encoder, SPEEX_SET_VBR, &on);
  if (vad) {
    speex_encoder_ctl(encoder, SPEEX_SET_VAD, &on);
    speex_encoder_ctl(encoder, SPEEX_SET_DTX, &on);
  }
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<Bytes> packets;
  std::vector<float> frame(static_cast<size_t>(frameSize * channels));
  for (size_t next = 0, p = 0; p < 4; ++p) {
    speex_bits_reset(&bits);
    for (int f = 0; f < 10; ++f) {
      for (float& sample : frame) sample = signal[next++];
      if (channels == 2) speex_encode_stereo(frame.data(), frameSize, &bits);
      speex_encode(encoder, frame.data(), &bits);
    }
    speex_bits_insert_terminator(&bits);
    std::vector<char> bytes(static_cast<size_t>(speex_bits_nbytes(&bits)));
    speex_bits_write(&bits, bytes.data(), static_cast<int>(bytes.size()));
    packets.emplace_back(bytes.begin(), bytes.end());
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}

// Bits written most significant first, as libspeex packs them.
class BitWriter {
 public:
  void Put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
      ++bit_;
    }
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

// Bit strings that take the decoder down its branches: a frame at a time, a random choice of
// what begins it, random bits after.
Bytes Crafted(std::mt19937& random) {
  BitWriter out;
  const int parts = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < parts; ++i) {
    switch (random() % 8) {
      case 0: out.Put(0, 1), out.Put(15, 4); break;                                   // a terminator
      case 1: out.Put(0, 1), out.Put(14, 4), out.Put(random() % 16, 4); break;        // an in-band request
      case 2: out.Put(0, 1), out.Put(13, 4), out.Put(random() % 16, 4); break;        // a user request
      case 3: out.Put(0, 1), out.Put(9 + random() % 4, 4); break;                     // no such sub-mode
      case 4: out.Put(1, 1), out.Put(random() % 8, 3); break;                         // a wideband block first
      case 5: out.Put(0, 1), out.Put(random() % 9, 4); break;                         // a narrowband sub-mode
      case 6: out.Put(1, 1), out.Put(random() % 8, 3); break;                         // a sub-band header
      default: out.Put(static_cast<unsigned>(random()), static_cast<int>(random() % 32)); break;
    }
    const int filler = static_cast<int>(random() % 400);
    for (int b = 0; b < filler; b += 16) out.Put(static_cast<unsigned>(random()), std::min(16, filler - b));
  }
  return out.bytes();
}

// Frame by frame, the decoder and the count over the same packet, up to a limit; the results.
std::vector<bool> Frames(FrameSource& source, const SpeexHeader& header, const Bytes& packet) {
  source.SetUp(header);
  source.Load(packet.data(), static_cast<long>(packet.size()));
  std::vector<bool> frames;
  float out[kMaxFrameFloats];
  for (int i = 0; i < 2000; ++i) {
    const bool frame = source.NextFrame(out, 1);
    frames.push_back(frame);
    if (!frame) break;
  }
  return frames;
}

SpeexHeader HeaderOfMode(int mode) {
  HeaderFields fields;
  fields.mode = mode;
  fields.rate = 8000 << mode;
  const Bytes packet = SpeexHeaderPacket(fields);
  return *ReadStreamHeader(packet.data(), static_cast<long>(packet.size()));
}

struct PacketKind {
  const char* name;
  std::vector<Bytes> (*packets)(int mode);
};

std::vector<Bytes> EveryEncoderSetting(int mode) {
  std::vector<Bytes> all;
  int seed = 1;
  for (int quality = 0; quality <= 10; ++quality)
    for (int setting = 0; setting < 4; ++setting) {
      const std::vector<Bytes> some =
          Encoded(mode, setting == 3 ? 2 : 1, quality, setting == 1, setting == 2, seed++);
      all.insert(all.end(), some.begin(), some.end());
    }
  return all;
}

std::vector<Bytes> RandomBytes(int mode) {
  std::mt19937 random(static_cast<unsigned>(100 + mode));
  std::vector<Bytes> all(3000);
  for (Bytes& packet : all) {
    packet.resize(random() % 200);
    for (uint8_t& byte : packet) byte = static_cast<uint8_t>(random());
  }
  return all;
}

std::vector<Bytes> CraftedBits(int mode) {
  std::mt19937 random(static_cast<unsigned>(200 + mode));
  std::vector<Bytes> all(5000);
  for (Bytes& packet : all) packet = Crafted(random);
  return all;
}

// Real packets cut at every byte, so that a frame runs past the end at each of its fields.
std::vector<Bytes> CutShort(int mode) {
  std::vector<Bytes> all;
  for (const Bytes& packet : Encoded(mode, 2, 8, true, false, 7))
    for (size_t length = 0; length < packet.size(); ++length) all.emplace_back(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
  return all;
}

class FrameCount : public ::testing::TestWithParam<PacketKind> {};

TEST_P(FrameCount, EndsEachPacketWhereTheDecoderDoes) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const SpeexHeader header = HeaderOfMode(mode);
    SpeexFrameDecoder decoder;
    SpeexFrameCounter counter;
    size_t frames = 0;
    const std::vector<Bytes> packets = GetParam().packets(mode);
    for (size_t i = 0; i < packets.size(); ++i) {
      const std::vector<bool> decoded = Frames(decoder, header, packets[i]);
      ASSERT_EQ(Frames(counter, header, packets[i]), decoded) << "packet " << i;
      frames += decoded.size() - 1;
    }
    EXPECT_GT(frames, packets.size() / 4) << "the packets hold frames";
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, FrameCount,
                         ::testing::Values(PacketKind{"EveryEncoderSetting", EveryEncoderSetting},
                                           PacketKind{"RandomBytes", RandomBytes},
                                           PacketKind{"CraftedBits", CraftedBits},
                                           PacketKind{"CutShort", CutShort}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
