#include "reader/decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <speex/speex_callbacks.h>

#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/failure_texts.h"
#include "reader/read_block.h"
#include "reader/reader_records.h"

namespace {

// The stages of DecodeNextFrame, in the order a frame normally passes through them.
enum class Step {
  kReadBlock,     // read the next 200 bytes into the sync state
  kTakePage,      // take a page, hand it to the logical stream
  kTakePacket,    // take a packet: a chain's start, a header or comment packet, or audio
  kDecodeFrame,   // decode one frame of the audio packet
  kFinishPacket,  // a packet is finished: an end-of-stream packet ends its chain
  kEndOfInput,    // the data is used up
};

void StartDecoding(DecoderContext* context) {
  ogg_sync_clear(&context->syncState);
  ogg_sync_init(&context->syncState);
  context->streamReady = false;
  context->atChainStart = true;
  context->endOfInput = false;
  // Decoding has begun and no packet is in hand; resuming later must never restart the sync
  // state, which would pick the file up again wherever the stream stands.
  context->phase = kPhasePacketDone;
}

// What the chain that begins may deliver: its granule span and the slack real streams decode
// past it, or, without granule positions, at most kMaxFramesPerPacket frames from each packet.
void BoundChain(const SpeexStreamReader& reader, DecoderContext* context) {
  const int32_t chain = reader.currentChain;
  if (reader.ChainPageCount(chain) == 0) {
    context->chainSamplesLeft = INT64_MAX;
    context->framesPerPacket = std::min(context->framesPerPacket, kMaxFramesPerPacket);
    return;
  }
  const int64_t span = std::max<int64_t>(reader.ChainSamples(chain), 0);
  context->chainSamplesLeft =
      SaturatingAdd(span, static_cast<int64_t>(kChainSlackFrames) * context->frameSize);
}

// A chain begins (beginning-of-stream packet): sets up the decoder from the chain table's
// header. false after a set-up failure.
bool BeginChain(SpeexStreamReader* reader, DecoderContext* context) {
  if (!context->atChainStart) {
    // A chain that no end-of-stream packet announced: the stream state starts afresh at the
    // next page.
    context->streamReady = false;
    if (reader->currentChain < INT32_MAX) ++reader->currentChain;
  }
  context->atChainStart = false;
  if (context->speexDecoder != nullptr) speex_decoder_destroy(context->speexDecoder);
  context->speexDecoder = SetUpDecoder(reader, reader->ChainHeader(reader->currentChain));
  if (context->speexDecoder == nullptr) return false;
  BoundChain(*reader, context);
  return true;
}

// Decodes one frame into out. false when the packet holds no further frame: libspeex found its
// bits used up, a terminator, or bits that make no frame, or the frame ran past the packet's
// end. Such a "frame" is not delivered, so a header claiming more frames per packet than the
// packet holds costs nothing beyond the frames that are there.
bool DecodeFrame(DecoderContext* context, float* out) {
  if (speex_decode(context->speexDecoder, &context->speexBits, out) != 0) return false;
  if (speex_bits_remaining(&context->speexBits) < 0) return false;
  if (context->outputChannels == 2) speex_decode_stereo(out, context->frameSize, &context->stereoState);
  return true;
}

}  // namespace

int CreateDecoderContext(SpeexStreamReader* reader) {
  auto* context = static_cast<DecoderContext*>(std::calloc(1, sizeof(DecoderContext)));
  if (context != nullptr) {
    speex_bits_init(&context->speexBits);
    if (context->speexBits.chars == nullptr) {
      std::free(context);
      context = nullptr;
    }
  }
  if (context == nullptr) {
    reader->SetErrorText(kTextMemory);
    return -1;
  }
  context->enhancement = 1;
  context->framesPerPacket = 2;
  context->outputChannels = -1;
  context->stereoState.balance = 1.0f;
  context->stereoState.e_ratio = 0.5f;
  reader->decoder = context;
  return 0;
}

void DestroyDecoderContext(SpeexStreamReader* reader) {
  DecoderContext* context = reader->decoder;
  if (context == nullptr) return;
  speex_bits_destroy(&context->speexBits);
  if (context->speexDecoder != nullptr) speex_decoder_destroy(context->speexDecoder);
  // Both are safe on states that were never initialised or are already released.
  ogg_stream_clear(&context->streamState);
  ogg_sync_clear(&context->syncState);
  std::free(context);
  reader->decoder = nullptr;
}

void* SetUpDecoder(SpeexStreamReader* reader, const SpeexHeader* header) {
  if (header == nullptr) {
    reader->SetErrorText(kTextCannotReadHeader);
    return nullptr;
  }
  if (header->mode < 0 || header->mode >= kModeCount) {
    reader->SetErrorText(kTextNoSuchMode);
    return nullptr;
  }
  const SpeexMode* mode = speex_mode_list[header->mode];
  if (mode->bitstream_version < header->mode_bitstream_version) {
    reader->SetErrorText(kTextNewerVersion);
    return nullptr;
  }
  if (mode->bitstream_version > header->mode_bitstream_version) {
    reader->SetErrorText(kTextOlderVersion);
    return nullptr;
  }
  void* decoder = speex_decoder_init(mode);
  if (decoder == nullptr) return nullptr;

  DecoderContext* context = reader->decoder;
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &context->enhancement);
  speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &context->frameSize);
  SpeexCallback stereo{};  // the decoder keeps a copy
  stereo.callback_id = SPEEX_INBAND_STEREO;
  stereo.func = speex_std_stereo_request_handler;
  stereo.data = &context->stereoState;
  speex_decoder_ctl(decoder, SPEEX_SET_HANDLER, &stereo);
  context->framesPerPacket = header->frames_per_packet;
  if (context->outputChannels == -1) context->outputChannels = header->nb_channels;
  return decoder;
}

int DecodeNextFrame(SpeexStreamReader* reader, float* out) {
  DecoderContext* context = reader->decoder;
  if (context == nullptr || out == nullptr) return -1;

  Step step = Step::kFinishPacket;
  if (context->phase == kPhaseNotStarted) {
    StartDecoding(context);
    step = Step::kReadBlock;
  } else if (context->phase == kPhaseInPacket) {
    step = Step::kDecodeFrame;
  }

  for (;;) {
    switch (step) {
      case Step::kReadBlock: {
        if (context->endOfInput) {
          step = Step::kEndOfInput;
          break;
        }
        // A sync state that cannot give a buffer has no more data to offer: as a failed read.
        const BlockRead block = ReadBlock(reader->stream, &context->syncState);
        context->lastReadCount = block.count;
        if (block.AtEnd()) context->endOfInput = true;
        step = Step::kTakePage;
        break;
      }

      case Step::kTakePage: {
        int result;
        // -1: bytes were skipped to find the next page, and more pages may follow in hand.
        while ((result = ogg_sync_pageout(&context->syncState, &context->currentPage)) < 0) {
        }
        if (result == 0) {
          reader->bytePosition += context->lastReadCount;
          context->lastReadCount = 0;
          step = Step::kReadBlock;
          break;
        }
        if (!context->streamReady) {
          ogg_stream_clear(&context->streamState);  // the stream of the chain before, if any
          if (ogg_stream_init(&context->streamState, ogg_page_serialno(&context->currentPage)) != 0) {
            // Out of memory. The state is left cleared; a later call starts it on the next page.
            reader->SetErrorText(kTextMemory);
            return -1;
          }
          context->streamReady = true;
        }
        PageIn(&context->streamState, &context->currentPage);  // other streams' pages are refused
        step = Step::kTakePacket;
        break;
      }

      case Step::kTakePacket: {
        ogg_packet& packet = context->currentPacket;
        if (ogg_stream_packetout(&context->streamState, &packet) != 1) {
          step = Step::kTakePage;
          break;
        }
        if (packet.b_o_s) {
          if (!BeginChain(reader, context)) return -1;
          // The beginning-of-stream packet is the chain's header, whatever number it has.
          step = Step::kFinishPacket;
          break;
        }
        if (packet.packetno < kFirstAudioPacketNo) {
          // The comment packet (or a header): no audio, but its end-of-stream mark counts.
          step = Step::kFinishPacket;
          break;
        }
        speex_bits_read_from(&context->speexBits, reinterpret_cast<char*>(packet.packet),
                             packet.bytes > INT_MAX ? INT_MAX : static_cast<int>(packet.bytes));
        context->phase = kPhaseInPacket;
        context->frameIndex = 0;
        step = Step::kDecodeFrame;
        break;
      }

      case Step::kDecodeFrame:
        // A chain that has delivered all it may passes over the rest of its packets undecoded.
        if (context->frameIndex >= context->framesPerPacket ||
            context->chainSamplesLeft < context->frameSize) {
          context->phase = kPhasePacketDone;
          step = Step::kFinishPacket;
          break;
        }
        if (context->speexDecoder == nullptr) return -1;  // its chain's set-up failed
        ++context->frameIndex;
        if (!DecodeFrame(context, out)) {
          context->phase = kPhasePacketDone;
          step = Step::kFinishPacket;
          break;
        }
        context->chainSamplesLeft -= context->frameSize;
        return context->outputChannels * context->frameSize;

      case Step::kFinishPacket:
        if (context->currentPacket.e_o_s) {
          context->atChainStart = true;
          context->streamReady = false;
          if (reader->currentChain < INT32_MAX) ++reader->currentChain;
        }
        step = Step::kTakePacket;
        break;

      case Step::kEndOfInput:
        // Everything is released, and nothing is left to be seen again: later calls pass
        // through the same steps and end here at once, changing nothing.
        ogg_stream_clear(&context->streamState);
        context->streamReady = false;
        ogg_sync_clear(&context->syncState);
        std::memset(&context->currentPacket, 0, sizeof context->currentPacket);
        context->endOfInput = true;
        return 0;
    }
  }
}
