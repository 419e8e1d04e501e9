// Packet decoding: the pages of an open file turned into samples, one Speex frame per call.
//
// The decoder reads the file again from its first byte (after the scan has rewound it) through
// Ogg states of its own, follows the chains in file order, sets up a libspeex decoder from the
// chain table's header at each chain's beginning-of-stream packet, passes over the header and
// comment packets and decodes the frames of every audio packet. Each call returns one frame, so
// it resumes wherever the previous call stopped: every cursor lives in the DecoderContext.
#pragma once

#include <cstdint>
#include <memory>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include "format/codec_states.h"

namespace speexflt {

struct SpeexStreamReader;

// The largest frame: 640 samples per channel (ultra-wideband), two channels.
constexpr int kMaxFrameFloats = 640 * 2;

// How much a packet may deliver. A header can claim any number of frames per packet, and zero
// bits decode as valid frames of 5 bits, so without a bound one packet of a small file could
// expand to gigabytes. Granule positions cannot be the bound for every packet: cuts, captures and
// remuxes carry negative, restarted, shifted or frame-counting granules over audio that decodes.
//   No encoder puts more frames in a packet than this (speexenc's most; ffmpeg's is 8), so this
//   many frames of every packet are always delivered, whatever the granules say.
constexpr int32_t kMaxFramesPerPacket = 10;
//   Frames past that many are delivered only while the frames taken from the page's packets stay
//   within the page's granule advance and kGranuleSlackFrames frames more.
// Real streams' granules agree with what their pages decode to within this many frames. Measured
// on speexenc's files (1 to 10 frames per packet), ffmpeg's, GStreamer's and this module's own,
// in every mode, mono and stereo, from 50 ms to minutes: a page decodes at most 1.5 frames past
// its granule advance (the codec's delay and the last frame's padding, on a save that fits one
// page), and the first granule of a chain lies at most 0.05 frames past what the packets up to
// it decode.
constexpr int32_t kGranuleSlackFrames = 2;

// Where DecodeNextFrame resumes.
enum class DecoderPhase : int32_t {
  kNotStarted = 0,  // no call yet
  kInPacket = 1,    // currentPacket is loaded in speexBits; frameIndex of its frames are done
  kPacketDone = 2,  // between packets: the frames of currentPacket, if it had any, are done
};

// The decoding half of a reader.
struct DecoderContext {
  DecoderContext();

  int32_t frameSize = 0;        // set-up: samples per channel of a frame, as the chain's decoder reports
  int32_t enhancement = 1;      // SPEEX_SET_ENH value for every set-up (on)
  int32_t framesPerPacket = 2;  // set-up: the chain header's frames_per_packet (2 until then)
  SpeexDecoder speexDecoder;    // set-up: the current chain's decoder; none before or after a failed set-up
  SpeexBitsState speexBits;     // creation: holds the audio packet being decoded
  SpeexStereoState stereoState; // in-band stereo state, established by the first chain and kept
  int32_t outputChannels = -1;  // set-up: channels delivered, from the first chain set up; -1 before
  OggSyncState syncState;       // page synchronisation over the bytes read
  ogg_page currentPage{};       // the page last taken from syncState
  ogg_packet currentPacket{};   // the packet last taken from streamState (cleared at the end)
  OggStreamState streamState;   // the logical stream being decoded, while streamReady
  uint32_t lastReadCount = 0;   // bytes of the latest read not yet added to the reader's bytePosition
  int32_t frameIndex = 0;       // frames of currentPacket already decoded (phase kInPacket)
  bool streamReady = false;     // streamState is started on a serial number and in use
  bool atChainStart = false;    // the current chain has not yet shown its beginning-of-stream packet
  bool endOfInput = false;      // a read returned fewer than 200 bytes: no more data in the file
  // The bound on frames past kMaxFramesPerPacket, in samples per channel: what the granule of
  // the page being decoded advances over the chain's granule before it (0 when it does not
  // advance, or carries none), and what the packets completed on it have delivered.
  int64_t lastPageGranule = 0;  // the chain's latest page granule; 0 at the chain's start
  int64_t pageAdvance = 0;
  int64_t pageSamples = 0;
  DecoderPhase phase = DecoderPhase::kNotStarted;
};

// A new decoder context with its bit unpacker; none when memory runs out.
std::unique_ptr<DecoderContext> CreateDecoderContext();

// Checks a chain header and returns a libspeex decoder configured for it (enhancement, frame
// size, in-band stereo handler, frames per packet, output channels), or none with the reason
// in errorText (no text when libspeex itself gives no state).
SpeexDecoder SetUpDecoder(SpeexStreamReader& reader, const SpeexHeader* header);

// Decodes the next frame into out (room for kMaxFrameFloats floats): returns the number of
// floats written (frameSize x outputChannels, interleaved left/right for two channels), 0 when
// the file holds no further frame, or -1 when a chain's decoder cannot be set up.
int DecodeNextFrame(SpeexStreamReader& reader, float* out);

}  // namespace speexflt
