// Packet decoding: the pages of an open file turned into samples, one Speex frame per call.
//
// The decoder reads the file again from its first byte (after the scan has rewound it) through
// Ogg states of its own, follows the chains in file order, sets up a libspeex decoder from the
// chain table's header at each chain's beginning-of-stream packet, passes over the header and
// comment packets and decodes the frames of every audio packet. Each call returns one frame, so
// it resumes wherever the previous call stopped: every cursor lives in the DecoderContext.
#pragma once

#include <cstdint>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_bits.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

struct SpeexStreamReader;

// The largest frame: 640 samples per channel (ultra-wideband), two channels.
constexpr int kMaxFrameFloats = 640 * 2;

// How much a chain may deliver. A header can claim any number of frames per packet, and zero
// bits decode as valid frames of 5 bits, so a small file could otherwise expand to gigabytes.
//   Real encoders put at most this many frames in a packet.
constexpr int32_t kMaxFramesPerPacket = 10;
//   A chain with granule positions delivers at most its granule span and this many frames more:
//   what real streams decode past their last granule, the codec's delay and the padding of the
//   last frame and packet (measured: at most 1.8 frames, from this module's own saves; speexenc
//   pads its packets with terminators, which end the packet), with room for a last packet of
//   kMaxFramesPerPacket frames padded with real frames and two frames of delay.
constexpr int32_t kChainSlackFrames = kMaxFramesPerPacket + 2;
//   A chain without granule positions has nothing to hold it to, so each of its packets is held
//   to kMaxFramesPerPacket frames: no more than its packets could hold from any real encoder.

// Where DecodeNextFrame resumes.
enum DecoderPhase : int32_t {
  kPhaseNotStarted = 0,  // no call yet
  kPhaseInPacket = 1,    // currentPacket is loaded in speexBits; frameIndex of its frames are done
  kPhasePacketDone = 2,  // between packets: the frames of currentPacket, if it had any, are done
};

// The decoding half of a reader. Created zero-filled by CreateDecoderContext.
struct DecoderContext {
  int32_t frameSize;           // set-up: samples per channel of a frame, as the chain's decoder reports
  int32_t enhancement;         // creation: SPEEX_SET_ENH value for every set-up (1, on)
  int32_t framesPerPacket;     // set-up: the chain header's frames_per_packet (2 until then), at
                               // most kMaxFramesPerPacket in a chain without granule positions
  void* speexDecoder;          // set-up: the libspeex decoder of the current chain; null before or after a failed set-up
  SpeexBits speexBits;         // creation: holds the audio packet being decoded
  SpeexStereoState stereoState;  // in-band stereo state, established by the first chain and kept
  int32_t outputChannels;      // set-up: channels delivered, from the first chain set up; -1 before
  ogg_sync_state syncState;    // first call: page synchronisation over the bytes read
  ogg_page currentPage;        // the page last taken from syncState
  ogg_packet currentPacket;    // the packet last taken from streamState (cleared at the end)
  ogg_stream_state streamState;  // the logical stream being decoded, while streamReady
  uint32_t lastReadCount;      // bytes of the latest read not yet added to the reader's bytePosition
  int32_t frameIndex;          // frames of currentPacket already decoded (phase 1)
  bool streamReady;            // streamState is initialised on a serial number and in use
  bool atChainStart;           // the current chain has not yet shown its beginning-of-stream packet
  bool endOfInput;             // a read returned fewer than 200 bytes: no more data in the file
  int64_t chainSamplesLeft;    // chain start: samples per channel the chain may still deliver
  int32_t phase;               // DecoderPhase: where the next call resumes
};

// Creates the reader's decoder context. Returns 0, or -1 with "Memory allocation failed".
int CreateDecoderContext(SpeexStreamReader* reader);
// Releases the context and everything it holds; the reader's decoder becomes null.
void DestroyDecoderContext(SpeexStreamReader* reader);

// Checks a chain header and returns a libspeex decoder configured for it (enhancement, frame
// size, in-band stereo handler, frames per packet, output channels), or null with the reason in
// errorText (none when libspeex itself gives no state).
void* SetUpDecoder(SpeexStreamReader* reader, const SpeexHeader* header);

// Decodes the next frame into out (room for kMaxFrameFloats floats): returns the number of
// floats written (frameSize x outputChannels, interleaved left/right for two channels), 0 when
// the file holds no further frame, or -1 when a chain's decoder cannot be set up.
int DecodeNextFrame(SpeexStreamReader* reader, float* out);
