#include "reader/decoder.h"

#include <algorithm>
#include <climits>
#include <new>

#include <speex/speex_callbacks.h>

#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/failure_texts.h"
#include "reader/read_block.h"
#include "reader/reader_records.h"

namespace speexflt {
namespace {

// The stages of DecodeNextFrame, in the order a frame normally passes through them, and what
// ends a call.
enum class Step {
  kReadBlock,     // read the next 200 bytes into the sync state
  kTakePage,      // take a page, hand it to the logical stream
  kTakePacket,    // take a packet: a chain's start, a header or comment packet, or audio
  kDecodeFrame,   // decode one frame of the audio packet
  kFinishPacket,  // a packet is finished: an end-of-stream packet ends its chain
  kEndOfInput,    // the data is used up
  kFrameReady,    // a frame is in the caller's buffer
  kFailed,        // a chain's decoder could not be set up
};

// The stage a call resumes at.
Step ResumeStep(DecoderContext& context) {
  switch (context.phase) {
    case DecoderPhase::kNotStarted:
      context.syncState.Reset();
      context.streamReady = false;
      context.atChainStart = true;
      context.endOfInput = false;
      // Decoding has begun and no packet is in hand; resuming later must never restart the sync
      // state, which would pick the file up again wherever the stream stands.
      context.phase = DecoderPhase::kPacketDone;
      return Step::kReadBlock;
    case DecoderPhase::kInPacket:
      return Step::kDecodeFrame;
    case DecoderPhase::kPacketDone:
      break;
  }
  return Step::kFinishPacket;
}

Step ReadNextBlock(SpeexStreamReader& reader, DecoderContext& context) {
  if (context.endOfInput) return Step::kEndOfInput;
  // A sync state that cannot give a buffer has no more data to offer: as a failed read.
  const BlockRead block = ReadBlock(*reader.stream, context.syncState.get());
  context.lastReadCount = block.count;
  if (block.AtEnd()) context.endOfInput = true;
  return Step::kTakePage;
}

// The packets that the page just taken in completes are held to its granule advance: the
// packets libogg gives before the next page is taken in end on this page (but for those after a
// lost page, which come after the next one).
void StartPageBound(DecoderContext& context) {
  const int64_t granule = ogg_page_granulepos(&context.currentPage);
  context.pageSamples = 0;
  context.pageAdvance = 0;
  if (granule == -1) return;  // no packet ends here, or the writer gave none
  context.pageAdvance = std::max<int64_t>(SaturatingSubtract(granule, context.lastPageGranule), 0);
  context.lastPageGranule = granule;
}

// Whether a frame past the kMaxFramesPerPacket that every packet delivers stays within its page's
// granule advance and the slack.
bool PageAllowsAnotherFrame(const DecoderContext& context) {
  const int64_t allowed =
      SaturatingAdd(context.pageAdvance, static_cast<int64_t>(kGranuleSlackFrames) * context.frameSize);
  return context.pageSamples + context.frameSize <= allowed;
}

Step TakePage(SpeexStreamReader& reader, DecoderContext& context) {
  int result;
  // -1: bytes were skipped to find the next page, and more pages may follow in hand.
  while ((result = ogg_sync_pageout(context.syncState.get(), &context.currentPage)) < 0) {
  }
  if (result == 0) {
    reader.bytePosition += context.lastReadCount;
    context.lastReadCount = 0;
    return Step::kReadBlock;
  }
  if (!context.streamReady) {
    // The stream of the chain before, if any, is released first.
    if (!context.streamState.Start(ogg_page_serialno(&context.currentPage))) {
      // Out of memory. The state is left cleared; a later call starts it on the next page.
      reader.SetErrorText(kTextMemory);
      return Step::kFailed;
    }
    context.streamReady = true;
  }
  // Other streams' pages are refused and yield nothing.
  if (PageIn(context.streamState.get(), &context.currentPage) == 0) StartPageBound(context);
  return Step::kTakePacket;
}

// A chain begins (beginning-of-stream packet): sets up the decoder from the chain table's
// header. false after a set-up failure.
bool BeginChain(SpeexStreamReader& reader, DecoderContext& context) {
  if (!context.atChainStart) {
    // A chain that no end-of-stream packet announced: the stream state starts afresh at the
    // next page.
    context.streamReady = false;
    if (reader.currentChain < INT32_MAX) ++reader.currentChain;
  }
  context.atChainStart = false;
  context.speexDecoder.reset();
  context.speexDecoder = SetUpDecoder(reader, reader.ChainHeader(reader.currentChain));
  context.lastPageGranule = 0;  // the chain's granules count from its own start
  context.pageAdvance = 0;
  return context.speexDecoder != nullptr;
}

Step TakePacket(SpeexStreamReader& reader, DecoderContext& context) {
  ogg_packet& packet = context.currentPacket;
  if (ogg_stream_packetout(context.streamState.get(), &packet) != 1) return Step::kTakePage;
  if (packet.b_o_s) {
    if (!BeginChain(reader, context)) return Step::kFailed;
    // The beginning-of-stream packet is the chain's header, whatever number it has.
    return Step::kFinishPacket;
  }
  // The comment packet (or a header): no audio, but its end-of-stream mark counts.
  if (packet.packetno < kFirstAudioPacketNo) return Step::kFinishPacket;
  speex_bits_read_from(context.speexBits.get(), reinterpret_cast<char*>(packet.packet),
                       packet.bytes > INT_MAX ? INT_MAX : static_cast<int>(packet.bytes));
  context.phase = DecoderPhase::kInPacket;
  context.frameIndex = 0;
  return Step::kDecodeFrame;
}

// Decodes one frame into out. false when the packet holds no further frame: libspeex found its
// bits used up, a terminator, or bits that make no frame, or the frame ran past the packet's
// end. Such a "frame" is not delivered, so a header claiming more frames per packet than the
// packet holds costs nothing beyond the frames that are there.
bool DecodeFrame(DecoderContext& context, float* out) {
  if (speex_decode(context.speexDecoder.get(), context.speexBits.get(), out) != 0) return false;
  if (speex_bits_remaining(context.speexBits.get()) < 0) return false;
  if (context.outputChannels == 2) speex_decode_stereo(out, context.frameSize, &context.stereoState);
  return true;
}

Step DecodeFrameStep(DecoderContext& context, float* out) {
  // Past kMaxFramesPerPacket frames a packet goes on only as far as its page's granules account for.
  if (context.frameIndex >= context.framesPerPacket ||
      (context.frameIndex >= kMaxFramesPerPacket && !PageAllowsAnotherFrame(context))) {
    context.phase = DecoderPhase::kPacketDone;
    return Step::kFinishPacket;
  }
  if (context.speexDecoder == nullptr) return Step::kFailed;  // its chain's set-up failed
  ++context.frameIndex;
  if (!DecodeFrame(context, out)) {
    context.phase = DecoderPhase::kPacketDone;
    return Step::kFinishPacket;
  }
  context.pageSamples += context.frameSize;
  return Step::kFrameReady;
}

Step FinishPacket(SpeexStreamReader& reader, DecoderContext& context) {
  if (context.currentPacket.e_o_s) {
    context.atChainStart = true;
    context.streamReady = false;
    if (reader.currentChain < INT32_MAX) ++reader.currentChain;
  }
  return Step::kTakePacket;
}

// Everything is released, and nothing is left to be seen again: later calls pass through the
// same stages and end here at once, changing nothing.
void EndOfInput(DecoderContext& context) {
  context.streamState.Clear();
  context.streamReady = false;
  context.syncState.Clear();
  context.currentPacket = ogg_packet{};
  context.endOfInput = true;
}

}  // namespace

DecoderContext::DecoderContext() : stereoState{} {
  stereoState.balance = 1.0f;
  stereoState.e_ratio = 0.5f;
}

std::unique_ptr<DecoderContext> CreateDecoderContext() {
  try {
    auto context = std::make_unique<DecoderContext>();
    if (!context->speexBits.Init()) return nullptr;
    return context;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

SpeexDecoder SetUpDecoder(SpeexStreamReader& reader, const SpeexHeader* header) {
  if (header == nullptr) {
    reader.SetErrorText(kTextCannotReadHeader);
    return nullptr;
  }
  if (header->mode < 0 || header->mode >= kModeCount) {
    reader.SetErrorText(kTextNoSuchMode);
    return nullptr;
  }
  const SpeexMode* mode = speex_mode_list[header->mode];
  if (mode->bitstream_version < header->mode_bitstream_version) {
    reader.SetErrorText(kTextNewerVersion);
    return nullptr;
  }
  if (mode->bitstream_version > header->mode_bitstream_version) {
    reader.SetErrorText(kTextOlderVersion);
    return nullptr;
  }
  SpeexDecoder decoder(speex_decoder_init(mode));
  if (decoder == nullptr) return nullptr;

  DecoderContext& context = *reader.decoder;
  speex_decoder_ctl(decoder.get(), SPEEX_SET_ENH, &context.enhancement);
  speex_decoder_ctl(decoder.get(), SPEEX_GET_FRAME_SIZE, &context.frameSize);
  SpeexCallback stereo{};  // the decoder keeps a copy
  stereo.callback_id = SPEEX_INBAND_STEREO;
  stereo.func = speex_std_stereo_request_handler;
  stereo.data = &context.stereoState;
  speex_decoder_ctl(decoder.get(), SPEEX_SET_HANDLER, &stereo);
  context.framesPerPacket = header->frames_per_packet;
  if (context.outputChannels == -1) context.outputChannels = header->nb_channels;
  return decoder;
}

int DecodeNextFrame(SpeexStreamReader& reader, float* out) {
  if (reader.decoder == nullptr || out == nullptr) return -1;
  DecoderContext& context = *reader.decoder;
  Step step = ResumeStep(context);
  for (;;) {
    switch (step) {
      case Step::kReadBlock: step = ReadNextBlock(reader, context); break;
      case Step::kTakePage: step = TakePage(reader, context); break;
      case Step::kTakePacket: step = TakePacket(reader, context); break;
      case Step::kDecodeFrame: step = DecodeFrameStep(context, out); break;
      case Step::kFinishPacket: step = FinishPacket(reader, context); break;
      case Step::kEndOfInput: EndOfInput(context); return 0;
      case Step::kFrameReady: return context.outputChannels * context.frameSize;
      case Step::kFailed: return -1;
    }
  }
}

}  // namespace speexflt
