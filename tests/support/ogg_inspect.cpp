/*
 * Takes an Ogg file in memory apart with libogg and records its pages and packets. InspectOgg
 * gives the whole file to the sync layer, lists each page found and passes it to one stream layer,
 * which joins segments into packets. LastGranule and AudioPackets pick from that result.
 */
#include "ogg_inspect.h"

#include <ogg/ogg.h>

#include <cstring>

OggFileInfo InspectOgg(const Bytes& file) {
  OggFileInfo info;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  if (!file.empty()) std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));

  ogg_stream_state stream;
  bool streamStarted = false;
  int64_t packetNo = 0;
  ogg_page page;
  for (;;) {
    const int result = ogg_sync_pageout(&sync, &page);
    // All the bytes went in at once, so 0 means the end, and a page cut short there is not listed.
    if (result == 0) break;
    if (result < 0) {
      info.synced = false;
      continue;
    }
    OggPageInfo pageInfo;
    pageInfo.serial = ogg_page_serialno(&page);
    pageInfo.granule = ogg_page_granulepos(&page);
    pageInfo.beginsStream = ogg_page_bos(&page) != 0;
    pageInfo.endsStream = ogg_page_eos(&page) != 0;
    pageInfo.continued = ogg_page_continued(&page) != 0;
    pageInfo.packetsCompleted = ogg_page_packets(&page);
    pageInfo.pageNo = ogg_page_pageno(&page);
    pageInfo.bytes.assign(page.header, page.header + page.header_len);
    pageInfo.bytes.insert(pageInfo.bytes.end(), page.body, page.body + page.body_len);
    info.pages.push_back(pageInfo);

    if (!streamStarted) {
      // The stream keeps the first page's serial, so pages with another serial stay in the page
      // list but add no packets.
      ogg_stream_init(&stream, pageInfo.serial);
      streamStarted = true;
    }
    if (ogg_stream_pagein(&stream, &page) != 0) continue;  // another logical stream
    ogg_packet packet;
    int got;
    while ((got = ogg_stream_packetout(&stream, &packet)) != 0) {
      if (got < 0) {  // a gap: the reader counts it as a packet
        ++packetNo;
        continue;
      }
      OggPacketInfo packetInfo;
      packetInfo.bytes.assign(packet.packet, packet.packet + packet.bytes);
      packetInfo.packetNo = packetNo++;
      packetInfo.granule = packet.granulepos;
      packetInfo.beginsStream = packet.b_o_s != 0;
      packetInfo.endsStream = packet.e_o_s != 0;
      packetInfo.page = static_cast<int>(info.pages.size()) - 1;
      info.packets.push_back(packetInfo);
    }
  }
  if (streamStarted) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return info;
}

OggFileInfo InspectOggFile(const std::string& path) { return InspectOgg(ReadFileBytes(path)); }

int64_t LastGranule(const Bytes& file) {
  const OggFileInfo info = InspectOgg(file);
  // Pages with -1 (no packet ends there) or 0 are passed over, so the last positive value in file
  // order wins, or 0 when there is none.
  int64_t granule = 0;
  for (const OggPageInfo& page : info.pages)
    if (page.serial == info.pages.front().serial && page.granule > 0) granule = page.granule;
  return granule;
}

// Numbers 0 and 1 are the header and comment. A gap takes a number too, so audio after a lost
// comment packet still starts at 2.
std::vector<OggPacketInfo> AudioPackets(const OggFileInfo& file) {
  std::vector<OggPacketInfo> audio;
  for (const OggPacketInfo& packet : file.packets)
    if (packet.packetNo >= 2) audio.push_back(packet);
  return audio;
}
