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
//   last page    the packets whose granule is capped at the samples given (one or two, the last
//                marked end-of-stream), alone on the stream's last page.
//
// Life of a session: Open fills the record and creates the file; the first Write writes the
// header page and configures the encoder; the comment page goes out just before the first
// frame; every Write cuts frames, encodes them and writes the pages libogg completes; Finish
// ends the stream and puts the file in its place; the destructor releases everything. A page
// that cannot be written, or memory running out, fails the session for good: the stream would
// have a page or a packet missing, and is no stream to go on with. The close cannot report a
// failure, so Open and every Write make sure the disk holds room for all that the close will
// write (CloseBytesBound), and fail when it does not: a save whose every call succeeded ends
// whole.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include "format/codec_states.h"
#include "format/stream_layout.h"
#include "writer/byte_sink.h"
#include "writer/encoder_settings.h"

namespace speexflt {

// The most bytes one encoded frame may take from the bit packer.
constexpr int kMaxPacketBytes = 2000;
// The most host bytes a frame has: the largest frame at 4 bytes a sample.
constexpr int kMaxFrameHostBytes = kMaxFrameFloats * 4;

// What the close can still write. It encodes at most two frames (the held frame padded, and
// silence for the codec's delay, which is under a frame), so with the packet held back it hands
// libogg at most three packets of at most kMaxPacketBytes each. It writes the two header pages
// alone when no write call came (a save of no samples), else at most the comment page (when no
// frame was encoded yet) and this many audio pages: one that libogg completes, the one that ends
// before the capped packets, and the last. Besides those packets, the audio pages carry what
// libogg held back between write calls: less than a page, under 255 lacing values and either at
// most four packets or at most 4096 bytes before its last packet.
constexpr int kMostAudioPagesAtClose = 3;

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
  // packet, the serial number, the header record, the encoder and, last, the file (a new one
  // beside the path's, or the path written in place: FileByteSink) with room for the close.
  // false when the file cannot be created or the disk has not that room. Throws std::bad_alloc
  // when memory runs out; nothing is left then but what the destructor releases.
  bool Open(const char* path, int32_t sampleRate, int bitsPerSample, int channelCount,
            const EncoderSettings& settings);
  // The same onto a sink of the caller's (false for none).
  bool Open(std::unique_ptr<ByteSink> sink, int32_t sampleRate, int bitsPerSample, int channelCount,
            const EncoderSettings& settings);

  // Takes the host's bytes: returns how many (all of them), or 0 when the session has failed,
  // also when the disk has no room left for what the close will write.
  // Throws std::bad_alloc when memory runs out, which fails the session too.
  int32_t Write(const uint8_t* samples, int32_t bytes);
  // Ends the stream: the held frame padded with silence, the frames of silence that carry the
  // last sample through the codec's delay, and the last pages; then the file takes its place.
  // Writes nothing after a failure, and the file it was to replace stays as it was.
  // Throws std::bad_alloc when memory runs out.
  void Finish();

  bool failed() const { return failed_; }

 private:
  // Everything but the file.
  void Prepare(int32_t sampleRate, int bitsPerSample, int channelCount, const EncoderSettings& settings);
  int32_t TakeSamples(const uint8_t* samples, int32_t bytes);
  void EndStream();
  bool StartStream();
  void ConfigureEncoder();
  void MeasureCodecDelay();
  bool WritePages(int (*takePage)(ogg_stream_state*, ogg_page*));
  void PacketIn(unsigned char* bytes, long length, const PacketMarks& marks);
  bool WriteCommentPage(bool endsStream);
  bool ReleaseHeldPacket(int64_t lastGranule, bool endsStream);
  int64_t FrameEndGranule(int32_t frame) const;
  int64_t PacketGranule(int32_t frame) const;
  bool EncodeFrame(int64_t lastGranule, FrameContent content);
  bool EncodeHostFrame(const unsigned char* hostBytes);
  int32_t FrameBytes() const;
  int32_t HeldSampleFrames() const;
  int64_t CloseBytesBound();
  bool HoldRoomForTheClose();

  // The format and the settings, fixed at open.
  int32_t sampleRate_ = 0;     // Hz, as given (6000..48000)
  int32_t channelCount_ = 0;   // 1 or 2
  int32_t bitsPerSample_ = 0;  // 8, 16, 24 or 32
  EncoderSettings settings_;   // from the options word, quality held within 0..10
  float vbrQuality_ = 0.0f;    // the quality as a float, for SPEEX_SET_VBR_QUALITY

  // The stream's records and the libraries' states.
  SpeexHeader speexHeader_{};                 // the stream's header record
  std::vector<unsigned char> commentPacket_;  // until the comment page is out
  const SpeexMode* speexMode_ = nullptr;      // speex_nb_mode, speex_wb_mode or speex_uwb_mode
  SpeexEncoder encoder_;
  SpeexBitsState speexBits_;  // the bit packer; initialised when the stream starts
  OggStreamState outStream_;  // the file's one logical stream
  ogg_page outPage_{};        // the page last taken from outStream_
  ogg_packet outPacket_{};    // the packet being handed to outStream_

  // What the encoder reports when the stream starts: 0 until then.
  int32_t frameSamples_ = 0;  // samples per channel in a frame (160, 320 or 640)
  int32_t lookahead_ = 0;     // the encoder's lookahead, which the granules allow for
  int32_t codecDelay_ = 0;    // the lookahead and the decoder's delay, samples per channel
  int32_t maxPacketBytes_ = 0;  // the most bytes one packet of the mode can take, from its tables

  // The frame being encoded, and the packet held back so that the end can mark it.
  float frameBuffer_[kMaxFrameFloats] = {};       // interleaved when stereo
  unsigned char packetBuffer_[kMaxPacketBytes] = {};
  int32_t packetLength_ = 0;  // bytes in packetBuffer_
  bool packetHeld_ = false;   // packetBuffer_ holds a packet not yet given to libogg
  int32_t frameIndex_ = -1;   // index of the last frame encoded, from 0; -1 before the first

  // Host bytes of an incomplete frame, until the next call completes it (or the end pads it).
  unsigned char partialFrame_[kMaxFrameHostBytes] = {};
  int32_t partialFill_ = 0;  // always fewer than one frame's

  // Where the pages go, and how far the save has come.
  std::unique_ptr<ByteSink> outFile_;
  bool headerWritten_ = false;   // the stream has started (or failed to)
  bool commentWritten_ = false;  // the comment page is out (or failed to be)
  bool failed_ = false;  // a page could not be written, or memory ran out: every later call
                         // refuses, and the end writes nothing
};

}  // namespace speexflt
