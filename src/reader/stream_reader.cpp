// Reader construction, the whole-file scan that builds the chain table, teardown, and the
// chain queries.
#include <cstring>

#include <ogg/ogg.h>

#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "reader/checked_math.h"
#include "reader/comments.h"
#include "reader/decoder.h"
#include "reader/failure_texts.h"
#include "reader/read_block.h"
#include "reader/reader_records.h"

namespace {

void FreeChain(ChainRecord* chain) {
  for (int32_t i = 0; i < chain->pageCount; ++i) std::free(chain->pages[i]);
  std::free(chain->pages);
  if (chain->header != nullptr) speex_header_free(chain->header);
  std::free(chain);
}

// The scan's own state besides the reader's records.
struct ScanState {
  // Added to every indexed granule position: the end granule of the chains so far.
  int64_t granuleOffset = 0;
};

// A beginning-of-stream packet: appends a complete chain record, or fails with its text.
int RegisterChain(SpeexStreamReader* reader, ScanState* scan, const ogg_packet& packet) {
  if (!GrowTableByOne(&reader->chains, reader->chainCount)) {
    reader->SetErrorText(kTextMemory);
    return -1;
  }
  auto* chain = static_cast<ChainRecord*>(std::calloc(1, sizeof(ChainRecord)));
  if (chain == nullptr || !ResizeTable(&chain->pages, 1)) {
    std::free(chain);
    reader->SetErrorText(kTextMemory);
    return -1;
  }
  // libspeex's own tests decide: magic, length of at least 80 bytes, a known mode.
  chain->header = ReadStreamHeader(packet.packet, packet.bytes);
  if (chain->header == nullptr) {
    FreeChain(chain);
    reader->SetErrorText(kTextCannotReadHeader);
    return -1;
  }
  if (reader->chainCount > 0) {
    const ChainRecord* earlier = reader->chains[reader->chainCount - 1];
    if (earlier->pageCount > 0) scan->granuleOffset = earlier->pages[earlier->pageCount - 1]->granule;
  }
  reader->chains[reader->chainCount++] = chain;
  return 0;
}

// An audio packet that ends its page with a granule position: one entry in the newest chain's
// page index.
int IndexPage(SpeexStreamReader* reader, const ScanState& scan, const ogg_page& page,
              const ogg_packet& packet) {
  ChainRecord* chain = reader->chains[reader->chainCount - 1];
  if (!GrowTableByOne(&chain->pages, chain->pageCount)) {
    reader->SetErrorText(kTextMemory);
    return -1;
  }
  auto* mark = static_cast<PageMark*>(std::malloc(sizeof(PageMark)));
  if (mark == nullptr) {
    reader->SetErrorText(kTextMemory);
    return -1;
  }
  mark->bytePosition = reader->bytePosition;
  mark->granule = SaturatingAdd(scan.granuleOffset, packet.granulepos);
  chain->pages[chain->pageCount++] = mark;
  chain->compressedBytes += page.header_len + page.body_len;
  return 0;
}

// One packet of the running logical stream. *running becomes false at an end-of-stream packet.
int ScanPacket(SpeexStreamReader* reader, ScanState* scan, const ogg_page& page,
               const ogg_packet& packet, bool* running) {
  if (packet.b_o_s && RegisterChain(reader, scan, packet) != 0) return -1;
  if (packet.e_o_s) *running = false;  // the next page starts the next logical stream
  if (reader->chainCount == 0) return 0;
  if (packet.packetno == kCommentPacketNo) {
    // A comment packet that does not parse costs the chain its comments, not the file.
    if (ParseCommentPacket(reader, packet.packet, packet.bytes) != 0)
      FreeChainComments(reader, reader->chainCount - 1);
  } else if (packet.packetno >= kFirstAudioPacketNo && packet.granulepos > 0) {
    return IndexPage(reader, *scan, page, packet);
  }
  return 0;
}

}  // namespace

SpeexStreamReader::SpeexStreamReader(ByteStream* givenStream) {
  stream = givenStream;
  if (stream == nullptr) return;
  if (CreateDecoderContext(this) != 0) return;
  if (Scan() != 0) return;
  opened = true;
}

SpeexStreamReader::~SpeexStreamReader() {
  delete stream;  // closes the file
  stream = nullptr;
  DestroyDecoderContext(this);
  FreeAllComments(this);
  for (int32_t i = 0; i < chainCount; ++i) FreeChain(chains[i]);
  std::free(chains);
  chains = nullptr;
}

int SpeexStreamReader::Scan() {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state logical;
  std::memset(&logical, 0, sizeof logical);
  bool started = false;  // logical holds a stream state to release
  bool running = false;  // logical is the stream being followed
  ScanState scan;
  int result = 0;
  bool endOfData = false;

  while (result == 0 && !endOfData) {
    const BlockRead block = ReadBlock(stream, &sync);
    if (!block.gotBuffer) {
      SetErrorText(kTextMemory);
      result = -1;
      break;
    }
    endOfData = block.AtEnd();

    ogg_page page;
    int got;
    while (result == 0 && (got = ogg_sync_pageout(&sync, &page)) != 0) {
      if (got < 0) continue;  // bytes were skipped to find the next page, which may follow
      if (!running) {
        // Ended by an end-of-stream packet (or not begun): follow this page's stream now.
        if (started) ogg_stream_clear(&logical);
        started = true;
        if (ogg_stream_init(&logical, ogg_page_serialno(&page)) != 0) {
          SetErrorText(kTextMemory);
          result = -1;
          break;
        }
        running = true;
      }
      PageIn(&logical, &page);  // other streams' pages are refused and yield nothing
      ogg_packet packet;
      while (result == 0 && ogg_stream_packetout(&logical, &packet) == 1)
        result = ScanPacket(this, &scan, page, packet, &running);
    }
    bytePosition += block.count;
  }

  if (started) ogg_stream_clear(&logical);
  ogg_sync_clear(&sync);
  if (result != 0) return -1;
  if (chainCount == 0) {
    SetErrorText(kTextNotSpeex);
    return -1;
  }
  stream->Seek(0);  // decoding reads from the first byte; a failed seek is not noticed
  bytePosition = 0;
  return 0;
}

void SpeexStreamReader::SetErrorText(const char* text) {
  std::strncpy(errorText, text, sizeof errorText - 1);
  errorText[sizeof errorText - 1] = '\0';
}

const ChainRecord* SpeexStreamReader::ChainAt(int32_t index) const {
  index = Resolve(index);
  if (index < 0 || index >= chainCount) return nullptr;
  return chains[index];
}

SpeexHeader* SpeexStreamReader::ChainHeader(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->header : nullptr;
}

int32_t SpeexStreamReader::ChainRate(int32_t index) const {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->rate : 0;
}

int32_t SpeexStreamReader::ChainChannels(int32_t index) const {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->nb_channels : 0;
}

int32_t SpeexStreamReader::ChainPageCount(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->pageCount : 0;
}

int64_t SpeexStreamReader::ChainEndGranule(int32_t index) const {
  const ChainRecord* chain = ChainAt(index);
  if (chain == nullptr || chain->pageCount == 0) return 0;
  return chain->pages[chain->pageCount - 1]->granule;
}

int64_t SpeexStreamReader::ChainStartGranule(int32_t index) const {
  index = Resolve(index);
  if (ChainAt(index) == nullptr || index == 0) return 0;
  return ChainEndGranule(index - 1);
}

int64_t SpeexStreamReader::ChainSamples(int32_t index) const {
  index = Resolve(index);
  if (ChainAt(index) == nullptr) return 0;
  // Cumulative granules are never negative, so the difference fits.
  return ChainEndGranule(index) - ChainStartGranule(index);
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
  for (int32_t i = 0; i < chainCount; ++i) total = SaturatingAdd(total, ChainDurationMs(i));
  return total;
}

double SpeexStreamReader::AverageBitrate() const {
  const int64_t duration = TotalDurationMs();
  if (duration == 0) return 0.0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < chainCount; ++i) bytes = SaturatingAdd(bytes, ChainBytes(i));
  return static_cast<double>(bytes) * 8.0 / (static_cast<double>(duration) * 0.001);
}
