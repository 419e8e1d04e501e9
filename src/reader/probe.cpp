#include "reader/probe.h"

#include "format/codec_states.h"
#include "format/page_sequence.h"
#include "format/stream_layout.h"
#include "reader/read_block.h"

namespace speexflt {
namespace {

// Looks for a Speex header among the beginning-of-stream packets of the first logical stream.
bool HoldsSpeexHeader(ogg_sync_state* sync) {
  OggStreamState stream;
  bool streamStarted = false;
  ogg_page page;
  while (ogg_sync_pageout(sync, &page) == 1) {
    if (!streamStarted) {
      // Out of memory: no stream can be examined, so the file is not recognised.
      if (!stream.Start(ogg_page_serialno(&page))) return false;
      streamStarted = true;
    }
    PageIn(stream.get(), &page);  // pages of other streams are refused and add nothing
    // The first beginning-of-stream packet of the page decides for it; a later page of the
    // stream may still begin one.
    ogg_packet packet;
    while (ogg_stream_packetout(stream.get(), &packet) == 1) {
      if (!packet.b_o_s) continue;
      if (ReadStreamHeader(packet.packet, packet.bytes)) return true;
      break;
    }
  }
  return false;
}

}  // namespace

bool BeginsWithSpeexStream(ByteStream& stream) {
  OggSyncState sync;
  // A failed read hands over no bytes, and no bytes hold no page.
  return ReadBlock(stream, sync.get()).gotBuffer && HoldsSpeexHeader(sync.get());
}

}  // namespace speexflt
