// Reader construction, the whole-file scan that builds the chain table, and the chain queries.
#include <algorithm>
#include <cstring>
#include <new>

#include <ogg/ogg.h>

#include "format/codec_states.h"
#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/decoder.h"
#include "reader/failure_texts.h"
#include "reader/read_block.h"
#include "reader/reader_records.h"

namespace speexflt {
namespace {

// The scan's own state besides the reader's records.
class ChainScan {
 public:
  explicit ChainScan(SpeexStreamReader& reader) : reader_(reader) {}

  // One packet of the running logical stream. running becomes false at an end-of-stream packet.
  // false when the scan must fail (errorText set).
  bool TakePacket(const ogg_page& page, const ogg_packet& packet, bool* running) {
    if (packet.b_o_s && !RegisterChain(packet)) return false;
    if (packet.e_o_s) *running = false;  // the next page starts the next logical stream
    if (reader_.chains.empty()) return true;
    if (packet.packetno == kCommentPacketNo) {
      TakeComments(packet);
    } else if (packet.packetno >= kFirstAudioPacketNo) {
      if (audioPackets_ >= 0) FindAudioStart(packet);
      if (packet.granulepos > 0) IndexPage(page, packet);
    }
    return true;
  }

 private:
  // A beginning-of-stream packet: a new chain, or the failure "Cannot read header".
  bool RegisterChain(const ogg_packet& packet) {
    // libspeex's own tests decide: magic, length of at least 80 bytes, a known mode.
    const std::optional<SpeexHeader> header = ReadStreamHeader(packet.packet, packet.bytes);
    if (!header) {
      reader_.SetErrorText(kTextCannotReadHeader);
      return false;
    }
    if (!reader_.chains.empty() && !reader_.chains.back().pages.empty())
      granuleOffset_ = reader_.chains.back().pages.back().granule;
    reader_.chains.emplace_back();
    reader_.chains.back().header = *header;
    audioPackets_ = 0;
    return true;
  }

  // Counts the chain's audio packets up to the first that carries a granule position; that
  // granule less what they decode is where the audio begins. A start within the slack of real
  // streams' granules is an encoder's rounding, not a stream joined midway.
  void FindAudioStart(const ogg_packet& packet) {
    ++audioPackets_;
    if (packet.granulepos == -1) return;
    ChainRecord& chain = reader_.chains.back();
    const int64_t framesPerPacket = std::max<int32_t>(chain.header.frames_per_packet, 0);
    const int64_t frameSize = FrameSamplesOfMode(chain.header.mode);
    const int64_t decoded = SaturatingMultiply(audioPackets_, framesPerPacket * frameSize);
    const int64_t start = SaturatingSubtract(packet.granulepos, decoded);
    if (start > kGranuleSlackFrames * frameSize) chain.audioStart = start;
    audioPackets_ = -1;  // found
  }

  // The comment packet of the newest chain. One that does not parse costs the chain its
  // comments, not the file; so does memory running out while it is parsed.
  void TakeComments(const ogg_packet& packet) {
    CommentList& comments = reader_.chains.back().comments;
    try {
      std::optional<CommentList> parsed = ParseComments(packet.packet, packet.bytes);
      comments = parsed ? std::move(*parsed) : CommentList();
    } catch (const std::bad_alloc&) {
      reader_.SetErrorText(kTextMemory);
      comments = CommentList();
    }
  }

  // An audio packet that ends its page with a granule position: one entry in the newest chain's
  // page index.
  void IndexPage(const ogg_page& page, const ogg_packet& packet) {
    ChainRecord& chain = reader_.chains.back();
    chain.pages.push_back({reader_.bytePosition, SaturatingAdd(granuleOffset_, packet.granulepos)});
    chain.compressedBytes += page.header_len + page.body_len;
  }

  SpeexStreamReader& reader_;
  // Added to every indexed granule position: the end granule of the chains so far.
  int64_t granuleOffset_ = 0;
  // Audio packets of the newest chain before its first granule position; -1 once it is found.
  int64_t audioPackets_ = -1;
};

}  // namespace

SpeexStreamReader::SpeexStreamReader(std::unique_ptr<ByteStream> givenStream)
    : stream(std::move(givenStream)) {
  if (stream == nullptr) return;
  decoder = CreateDecoderContext();
  if (decoder == nullptr) {
    SetErrorText(kTextMemory);
    return;
  }
  opened = Scan();
}

SpeexStreamReader::~SpeexStreamReader() = default;

bool SpeexStreamReader::Scan() {
  OggSyncState sync;
  OggStreamState logical;
  bool running = false;  // logical is the stream being followed
  ChainScan scan(*this);
  try {
    for (bool endOfData = false; !endOfData;) {
      const BlockRead block = ReadBlock(*stream, sync.get());
      if (!block.gotBuffer) {
        SetErrorText(kTextMemory);
        return false;
      }
      endOfData = block.AtEnd();

      ogg_page page;
      int got;
      while ((got = ogg_sync_pageout(sync.get(), &page)) != 0) {
        if (got < 0) continue;  // bytes were skipped to find the next page, which may follow
        if (!running) {
          // Ended by an end-of-stream packet (or not begun): follow this page's stream now.
          if (!logical.Start(ogg_page_serialno(&page))) {
            SetErrorText(kTextMemory);
            return false;
          }
          running = true;
        }
        PageIn(logical.get(), &page);  // other streams' pages are refused and yield nothing
        ogg_packet packet;
        while (ogg_stream_packetout(logical.get(), &packet) == 1)
          if (!scan.TakePacket(page, packet, &running)) return false;
      }
      bytePosition += block.count;
    }
  } catch (const std::bad_alloc&) {
    SetErrorText(kTextMemory);
    return false;
  }

  if (chains.empty()) {
    SetErrorText(kTextNotSpeex);
    return false;
  }
  stream->Seek(0);  // decoding reads from the first byte; a failed seek is not noticed
  bytePosition = 0;
  return true;
}

void SpeexStreamReader::SetErrorText(const char* text) {
  std::strncpy(errorText, text, sizeof errorText - 1);
  errorText[sizeof errorText - 1] = '\0';
}

const ChainRecord* SpeexStreamReader::ChainAt(int32_t index) const {
  index = Resolve(index);
  if (index < 0 || index >= ChainCount()) return nullptr;
  return &chains[static_cast<size_t>(index)];
}

const SpeexHeader* SpeexStreamReader::ChainHeader(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? &chain->header : nullptr;
}

int32_t SpeexStreamReader::ChainRate(int32_t index) const {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->rate : 0;
}

int32_t SpeexStreamReader::ChainChannels(int32_t index) const {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->nb_channels : 0;
}

int64_t SpeexStreamReader::ChainEndGranule(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  if (chain == nullptr || chain->pages.empty()) return 0;
  return chain->pages.back().granule;
}

int64_t SpeexStreamReader::ChainStartGranule(int32_t index) const {
  index = Resolve(index);
  if (ChainAt(index) == nullptr || index == 0) return 0;
  return ChainEndGranule(index - 1);
}

int64_t SpeexStreamReader::ChainSamples(int32_t index) const {
  index = Resolve(index);
  const ChainRecord* chain = ChainAt(index);
  if (chain == nullptr) return 0;
  // Cumulative granules are never negative, so the difference fits.
  const int64_t samples = ChainEndGranule(index) - ChainStartGranule(index);
  return chain->audioStart <= samples ? samples - chain->audioStart : samples;
}

int64_t SpeexStreamReader::ChainDurationMs(int32_t index) const {
  index = Resolve(index);
  if (ChainAt(index) == nullptr) return 0;
  return ScaleByThousand(ChainSamples(index), ChainRate(index));
}

int64_t SpeexStreamReader::ChainBytes(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->compressedBytes : 0;
}

int64_t SpeexStreamReader::TotalDurationMs() const {
  int64_t total = 0;
  for (int32_t i = 0; i < ChainCount(); ++i) total = SaturatingAdd(total, ChainDurationMs(i));
  return total;
}

double SpeexStreamReader::AverageBitrate() const {
  const int64_t duration = TotalDurationMs();
  if (duration == 0) return 0.0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < ChainCount(); ++i) bytes = SaturatingAdd(bytes, ChainBytes(i));
  return static_cast<double>(bytes) * 8.0 / (static_cast<double>(duration) * 0.001);
}

}  // namespace speexflt
