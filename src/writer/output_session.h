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
//                Granule positions count back the lookahead, as the reference encoder's do.
//
// Life of a session: OpenFilterOutput fills the record and creates the file; the first
// WriteFilterOutput call writes the header and comment pages and configures the encoder; every
// call cuts frames, encodes them and writes the pages libogg completes; CloseFilterOutput ends
// the stream and releases everything.
#pragma once

#include <cstdint>
#include <cstdio>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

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

// Lives in the session's global memory block (zero-filled at allocation). Field order as the
// module has always laid it out; the last four fields serve granule positions, the end of the
// stream and failure.
struct OutputSession {
  FILE* outFile;            // the output file, "wb"; null once closed
  int32_t headerWritten;    // 1 once the first write call has started the stream
  int32_t frameSamples;     // samples per channel in a frame; 0 until the stream has started
  int32_t useVbr;           // options word switches, 0 or 1
  int32_t useVad;
  int32_t useDtx;
  int32_t packetLength;     // bytes of the packet in packetBuffer
  void* encoder;            // libspeex encoder state
  const SpeexMode* speexMode;  // speex_nb_mode, speex_wb_mode or speex_uwb_mode
  SpeexBits speexBits;      // the bit packer; initialised by the first write call
  float frameBuffer[kFrameBufferFloats];  // one frame for the encoder, interleaved when stereo
  unsigned char packetBuffer[kPacketBufferBytes];  // the held packet (at most kMaxPacketBytes)
  unsigned char partialFrame[kPartialFrameBytes];  // the held frame's host bytes
  int32_t partialFill;      // bytes in partialFrame; always fewer than one frame's
  int32_t sampleRate;       // Hz, as given at open (6000..48000)
  int32_t channelCount;     // 1 or 2
  int32_t bitsPerSample;    // 8, 16, 24 or 32
  int32_t quality;          // encoder quality, 0..10
  float vbrQuality;         // quality as a float, for SPEEX_SET_VBR_QUALITY
  ogg_stream_state outStream;  // the file's one logical stream
  ogg_page outPage;         // the page last taken from outStream
  ogg_packet outPacket;     // the packet being handed to outStream
  int32_t frameIndex;       // index of the last frame encoded, from 0; -1 before the first
  SpeexHeader speexHeader;  // the stream's header record
  int32_t packetFrames;     // frames per packet: always 1
  int32_t complexity;       // encoder complexity, from the options word
  unsigned char* commentPacket;  // owned until the header pages are out
  int32_t commentLength;    // bytes of commentPacket
  int32_t packetHeld;       // 1 while packetBuffer holds a packet not yet given to libogg
  int32_t codecDelay;       // samples per channel; measured when the stream starts
  int32_t lookahead;        // the encoder's part of it, which the granule positions allow for
  int32_t failed;           // 1 once a page could not be written (or memory ran out starting
                            // the stream): every later call refuses, the close writes nothing
};

// The mode rule: the header mode (0, 1, 2) for a rate already within 6000..48000.
//   r <= 12500 narrowband, 12500 < r <= 25000 wideband, r > 25000 ultra-wideband.
int ModeForRate(int32_t sampleRate);

// Releases everything the session owns, in a fixed order: encoder, bit packer, Ogg stream,
// comment packet, file. Safe on a partly filled (zero-initialised) record, so a failed open
// and the close share it.
void ReleaseOutputSession(OutputSession* session);
