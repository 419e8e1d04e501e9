// FilterUnderstandsFormat: does the file begin with an Ogg Speex stream?
// One 200-byte read, whatever the file's size: the first Ogg page must lie wholly inside it and
// its logical stream must open with a Speex header packet.
#include <ogg/ogg.h>

#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "reader/read_block.h"

namespace {

// Looks for a Speex header among the beginning-of-stream packets of the first logical stream.
bool HoldsSpeexHeader(ogg_sync_state* sync) {
  ogg_stream_state stream;
  bool streamStarted = false;
  bool found = false;
  ogg_page page;
  while (!found && ogg_sync_pageout(sync, &page) == 1) {
    if (!streamStarted) {
      // Out of memory: no stream can be examined, so the file is not recognised.
      if (ogg_stream_init(&stream, ogg_page_serialno(&page)) != 0) break;
      streamStarted = true;
    }
    PageIn(&stream, &page);  // pages of other streams are refused and add nothing
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      if (!packet.b_o_s) continue;
      SpeexHeader* header = ReadStreamHeader(packet.packet, packet.bytes);
      if (header == nullptr) break;
      speex_header_free(header);
      found = true;
      break;
    }
  }
  if (streamStarted) ogg_stream_clear(&stream);
  return found;
}

}  // namespace

DWORD WINAPI FilterUnderstandsFormat(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;

  FileByteStream stream(file);  // closes the file when the probe returns
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // A failed read hands over no bytes, and no bytes hold no page.
  const bool recognised = ReadBlock(&stream, &sync).gotBuffer && HoldsSpeexHeader(&sync);
  ogg_sync_clear(&sync);
  return recognised ? 1 : 0;
}
