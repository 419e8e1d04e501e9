// The reading side of one open input file: the whole-file scan that builds the chain table, the
// queries over it, and the decoding of every frame of every chain.
//
// Constructing a reader scans the file once from end to end: it registers a chain at every
// beginning-of-stream packet, parses each chain's comments and indexes its audio pages, then
// rewinds the stream. Decoding then reads the file again from its first byte, follows the chains
// in file order, sets up a libspeex decoder from the chain table's header at each chain's
// beginning-of-stream packet, passes over the header and comment packets and decodes the frames
// of every audio packet, one frame per call: every cursor lives in the reader, so each call
// resumes where the previous one stopped.
//
// Ownership: the reader owns its stream, its decoding state and the chain table with every
// header, comment list and page mark; destroying it closes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <ogg/ogg.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include "format/codec_states.h"
#include "format/stream_layout.h"
#include "reader/byte_stream.h"
#include "reader/packet_walk.h"
#include "reader/read_failure.h"
#include "reader/reader_records.h"

namespace speexflt {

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

class SpeexStreamReader {
 public:
  // Takes ownership of the stream and scans it whole; opened() tells whether it is a file the
  // reader takes, failure() why not. Throws std::bad_alloc when memory runs out.
  explicit SpeexStreamReader(std::unique_ptr<ByteStream> stream);
  ~SpeexStreamReader();
  SpeexStreamReader(const SpeexStreamReader&) = delete;
  SpeexStreamReader& operator=(const SpeexStreamReader&) = delete;

  bool opened() const { return opened_; }
  // Why the scan refused the file, or why decoding last returned -1; kNone otherwise.
  ReadFailure failure() const { return failure_; }

  // Decodes the next frame into out (room for kMaxFrameFloats floats): returns the number of
  // floats written (frame size x output channels, interleaved left/right for two channels), 0
  // when the file holds no further frame, or -1 when a chain's decoder cannot be set up. The
  // output channels are the first chain's. Throws std::bad_alloc when memory runs out; decoding
  // may go on after it.
  int DecodeNextFrame(float* out);

  // Chain queries. A negative index means the current chain; an index at or past ChainCount()
  // gives 0 (null for ChainHeader). None of them changes the reader.
  int32_t CurrentChain() const noexcept { return currentChain_; }
  int32_t ChainCount() const noexcept { return static_cast<int32_t>(chains_.size()); }
  const SpeexHeader* ChainHeader(int32_t index) const noexcept;
  int32_t ChainRate(int32_t index) const noexcept;
  int32_t ChainChannels(int32_t index) const noexcept;
  // Cumulative granule of the chain's last index entry; 0 for an empty index.
  int64_t ChainEndGranule(int32_t index) const noexcept;
  // 0 for chain 0; else the end granule of the chain before (0 if its index is empty).
  int64_t ChainStartGranule(int32_t index) const noexcept;
  // Samples per channel: end granule - start granule, less the chain's audioStart when its
  // audio begins after its start and before its end granule.
  int64_t ChainSamples(int32_t index) const noexcept;
  // Samples * 1000 / rate, truncated; 0 when the rate is 0.
  int64_t ChainDurationMs(int32_t index) const noexcept;
  int64_t ChainBytes(int32_t index) const noexcept;
  int64_t TotalDurationMs() const noexcept;
  // Compressed bits per second over the whole file; 0.0 when the total duration is 0.
  double AverageBitrate() const noexcept;
  // The chain table, in file order.
  const std::vector<ChainRecord>& chains() const { return chains_; }

 private:
  // The scan's own state besides the chain table.
  struct ScanState {
    int64_t granuleOffset = 0;  // added to every indexed granule: the end granule of the chains so far
    int64_t audioPackets = -1;  // audio packets of the newest chain before its first granule; -1 once found
  };

  // Where DecodeNextFrame resumes.
  enum class Phase : uint8_t {
    kBetweenPackets,  // the next packet is to be taken
    kInPacket,        // packet is loaded in bits; frameIndex of its frames are done
    kPacketDone,      // packet's frames, if any, are done; its end-of-stream mark is still to count
  };

  // Everything decoding keeps between calls.
  struct Decoding {
    Decoding();
    SpeexDecoder decoder;         // the current chain's; none before the first chain or after a failed set-up
    SpeexBitsState bits;          // holds the audio packet being decoded
    SpeexStereoState stereo;      // in-band stereo state, established by the first chain and kept
    ogg_packet packet{};          // the packet in hand (cleared at the end)
    int32_t frameSize = 0;        // samples per channel of a frame, as the chain's decoder reports
    int32_t enhancement = 1;      // SPEEX_SET_ENH value for every set-up (on)
    int32_t framesPerPacket = 2;  // the chain header's frames_per_packet; 2 until the first set-up,
                                  // so a first chain that cannot be set up fails at its first frame
    int32_t outputChannels = -1;  // channels delivered, from the first chain set up; -1 before
    int32_t frameIndex = 0;       // frames of packet already decoded
    Phase phase = Phase::kBetweenPackets;
    bool atChainStart = true;     // the current chain has not yet shown its beginning-of-stream packet
    // The bound on frames past kMaxFramesPerPacket, in samples per channel: what the granule of
    // the page being decoded advances over the chain's granule before it (0 when it does not
    // advance, or carries none), and what the packets completed on it have delivered.
    int64_t lastPageGranule = 0;  // the chain's latest page granule; 0 at the chain's start
    int64_t pageAdvance = 0;
    int64_t pageSamples = 0;
  };

  // The scan: reads the stream from where it stands to its end, builds the chain table and
  // rewinds the stream; false with failure_ set when the file is not one the reader takes.
  bool Scan();
  bool ScanPacket(PacketWalk& walk, const ogg_packet& packet, ScanState& scan);
  bool RegisterChain(const ogg_packet& packet, ScanState& scan);
  void FindAudioStart(const ogg_packet& packet, ScanState& scan);
  void TakeComments(const ogg_packet& packet);
  void IndexPage(const ogg_page& page, const ogg_packet& packet, const ScanState& scan);

  // Decoding's stages.
  bool BeginChain();
  SpeexDecoder SetUpDecoder(const SpeexHeader* header);
  void LoadPacket();
  void FinishPacket();
  void BoundPage();
  bool PageAllowsAnotherFrame() const;
  bool DecodeFrame(float* out);

  // The chain an index names (negative: the current chain), or null.
  const ChainRecord* ChainAt(int32_t index) const noexcept;
  int32_t Resolve(int32_t index) const noexcept { return index < 0 ? currentChain_ : index; }

  std::vector<ChainRecord> chains_;  // the chain table, in file order
  Decoding decoding_;
  std::unique_ptr<ByteStream> stream_;  // the input file
  std::optional<PacketWalk> walk_;      // decoding's walk over stream_, once the scan has rewound it
  int32_t currentChain_ = 0;  // the chain being decoded; ChainCount() or more once all are done
  bool opened_ = false;
  ReadFailure failure_ = ReadFailure::kNone;
};

}  // namespace speexflt
