// Takes an Ogg file apart with libogg, for tests that check what a writer put into it: every
// page with its flags and granule, and every packet of the first logical stream as a reader
// sees it (numbered from 0, with libogg's marks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

struct OggPageInfo {
  int serial = 0;
  int64_t granule = 0;
  bool beginsStream = false;
  bool endsStream = false;
  bool continued = false;
  int packetsCompleted = 0;  // packets that end on this page
  int64_t pageNo = 0;
  Bytes bytes;  // the whole page, header and body
};

struct OggPacketInfo {
  Bytes bytes;
  int64_t packetNo = 0;  // counted by the reader from 0
  int64_t granule = -1;  // -1 unless the packet is the last completed on its page
  bool beginsStream = false;
  bool endsStream = false;
  int page = 0;  // index of the page it ends on
};

struct OggFileInfo {
  std::vector<OggPageInfo> pages;
  std::vector<OggPacketInfo> packets;  // of the first logical stream
  bool synced = true;  // false when bytes outside any page were skipped
};

// The pages and packets of a file's bytes (or of the file at a path).
OggFileInfo InspectOgg(const Bytes& file);
OggFileInfo InspectOggFile(const std::string& path);

// The granule position of the last page of the file's first logical stream that carries one
// above 0: the end of the chain as a reader that indexes granules counts it.
int64_t LastGranule(const Bytes& file);

// The audio packets (numbers 2 and up) of a Speex stream's packet list.
std::vector<OggPacketInfo> AudioPackets(const OggFileInfo& file);
