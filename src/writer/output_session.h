// The writing side: one OutputSession per file being saved.
//
// Terms used by the writer:
//   host sample  one sample as the host hands it over: 8-bit unsigned, 16- or 24-bit signed
//                little-endian integers, or a 32-bit float already on the 16-bit scale.
//   sample frame one host sample per channel (one for mono, a left/right pair for stereo).
//   frame        one Speex frame: frameSamples sample frames (160, 320 or 640).
//   frame bytes  the host bytes of one frame: frameSamples x channelCount x bitsPerSample / 8.
//   held frame   host bytes of an incomplete frame, kept in partialFrame until the next call
//                completes it (or the close pads it with silence).
//   held packet  the newest encoded packet. It goes to libogg only when the next frame is
//                encoded, or at the close, which marks it end-of-stream with the exact granule.
//   codec delay  how many samples per channel later a sample leaves the decoder than it entered
//                the encoder: the encoder's lookahead plus the decoder's delay. The close adds
//                frames of silence until the last sample given has come out of the decoder.
//                In stereo those frames carry no in-band stereo information, so the decoder
//                spreads the last samples with the image of the frames that held them.
//                Granule positions count back the lookahead, as the reference encoder's do.
//
// Life of a session: Open fills the record and creates the file; the first Write writes the
// header and comment pages and configures the encoder; every Write cuts frames, encodes them
// and writes the pages libogg completes; Finish ends the stream; the destructor releases
// everything. A page that cannot be written fails the session for good.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include "format/codec_states.h"
#include "writer/byte_sink.h"
#include "writer/encoder_settings.h"

namespace speexflt {

// Capacities of the session's buffers: the sizes the session record has always had, one chunk
// (16000 bytes) for the frame and for the packet and two for the held bytes. They are far above
// the need, which is what lets the write path copy into them without length checks: the largest
// frame is 640 samples x 2 channels, 1280 floats, whose host bytes (at most 4 per sample, 5120)
// are also the most a held frame can lack, and a packet takes at most kMaxPacketBytes.
constexpr int kFrameBufferFloats = 4000;
constexpr int kPacketBufferBytes = 16000;
constexpr int kPartialFrameBytes = 32000;
// The most bytes one encoded frame may take from the bit packer.
constexpr int kMaxPacketBytes = 2000;

// The mode rule: the header mode (0, 1, 2) for a rate already within 6000..48000.
//   r <= 12500 narrowband, 12500 < r <= 25000 wideband, r > 25000 ultra-wideband.
int ModeForRate(int32_t sampleRate);

// What a frame handed to the encoder holds: samples given (the held frame padded with silence
// included), or only the silence that carries the last of them through the codec's delay.
enum class FrameContent { kSamplesGiven, kSilenceAfterTheEnd };

// What travels with a packet to libogg: its marks, granule position and number.
struct PacketMarks {
  bool beginsStream;
  bool endsStream;
  int64_t granule;
  int64_t packetNo;
};

class OutputSession {
 public:
  OutputSession() = default;
  OutputSession(const OutputSession&) = delete;
  OutputSession& operator=(const OutputSession&) = delete;

  // Prepares the session for a format that IsWritableFormat accepts: the settings, the comment
  // packet, the serial number, the header record, the encoder and, last, the file (created or
  // emptied). false when something cannot be had; nothing is left then but what the destructor
  // releases. Throws std::bad_alloc when memory runs out.
  bool Open(const char* path, int32_t sampleRate, int bitsPerSample, int channelCount,
            const EncoderSettings& settings);
  // The same onto a sink of the caller's.
  bool Open(std::unique_ptr<ByteSink> sink, int32_t sampleRate, int bitsPerSample, int channelCount,
            const EncoderSettings& settings);

  // Takes the host's bytes: returns how many (all of them), or 0 when the session has failed.
  int32_t Write(const uint8_t* samples, int32_t bytes);
  // Ends the stream: the held frame padded with silence, the frames of silence that carry the
  // last sample through the codec's delay, and the last pages. Writes nothing after a failure.
  void Finish();

  bool failed() const { return hasFailed; }

 private:
  // Everything but the file.
  bool Prepare(int32_t sampleRate, int bitsPerSample, int channelCount, const EncoderSettings& settings);
  bool StartStream();
  void ConfigureEncoder();
  bool MeasureCodecDelay();
  bool WritePages(int (*takePage)(ogg_stream_state*, ogg_page*));
  bool PacketIn(unsigned char* bytes, long length, const PacketMarks& marks);
  bool ReleaseHeldPacket(bool endOfStream, int64_t granule);
  int64_t FrameEndGranule(int32_t frame) const;
  int64_t PacketGranule(int32_t frame) const;
  bool EncodeFrame(int64_t lastGranule, FrameContent content);
  bool EncodeHostFrame(const unsigned char* hostBytes);
  int32_t FrameBytes() const;

  // In the order of the session record; the last fields serve granule positions, the end of
  // the stream and failure.
  std::unique_ptr<ByteSink> outFile;  // the output file
  bool headerWritten = false;         // the first write call has started the stream
  int32_t frameSamples = 0;           // samples per channel in a frame; 0 until the stream has started
  EncoderSettings settings;           // from the options word, quality held within 0..10
  int32_t packetLength = 0;           // bytes of the packet in packetBuffer
  SpeexEncoder encoder;               // libspeex encoder state
  const SpeexMode* speexMode = nullptr;  // speex_nb_mode, speex_wb_mode or speex_uwb_mode
  SpeexBitsState speexBits;           // the bit packer; initialised by the first write call
  float frameBuffer[kFrameBufferFloats] = {};  // one frame for the encoder, interleaved when stereo
  unsigned char packetBuffer[kPacketBufferBytes] = {};  // the held packet (at most kMaxPacketBytes)
  unsigned char partialFrame[kPartialFrameBytes] = {};  // the held frame's host bytes
  int32_t partialFill = 0;            // bytes in partialFrame; always fewer than one frame's
  int32_t sampleRate = 0;             // Hz, as given at open (6000..48000)
  int32_t channelCount = 0;           // 1 or 2
  int32_t bitsPerSample = 0;          // 8, 16, 24 or 32
  float vbrQuality = 0.0f;            // the quality as a float, for SPEEX_SET_VBR_QUALITY
  OggStreamState outStream;           // the file's one logical stream
  ogg_page outPage{};                 // the page last taken from outStream
  ogg_packet outPacket{};             // the packet being handed to outStream
  int32_t frameIndex = -1;            // index of the last frame encoded, from 0; -1 before the first
  SpeexHeader speexHeader{};          // the stream's header record
  std::vector<unsigned char> commentPacket;  // until the header pages are out
  bool packetHeld = false;            // packetBuffer holds a packet not yet given to libogg
  int32_t codecDelay = 0;             // samples per channel; measured when the stream starts
  int32_t lookahead = 0;              // the encoder's part of it, which the granules allow for
  bool hasFailed = false;             // a page could not be written, or memory ran out starting
                                      // the stream: every later call refuses, Finish writes nothing
};

}  // namespace speexflt
