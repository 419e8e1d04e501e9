#include "page_check.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "files.h"
#include "format/stream_layout.h"

namespace {

// The codecs a stream of an Ogg file may carry, by the bytes its first packet begins with.
struct CodecMagic {
  const char* bytes;
  size_t length;
  const char* name;
};
constexpr CodecMagic kCodecs[] = {
    {speexflt::kSpeexMagic, 8, "Speex"}, {"fishead\0", 8, "Skeleton"}, {"\x01vorbis", 7, "Vorbis"},
    {"OpusHead", 8, "Opus"},             {"\x7f" "FLAC", 5, "FLAC"},   {"fLaC", 4, "FLAC"},
    {"\x80theora", 7, "Theora"},         {"\x80kate\0\0\0", 8, "Kate"}, {"BBCD\0", 5, "Dirac"},
    {"PCM     ", 8, "PCM"},              {"CELT    ", 8, "CELT"},     {"CMML\0\0\0\0", 8, "CMML"},
    {"Annodex\0", 8, "Annodex"},
};

std::string CodecOf(const ogg_packet& packet) {
  for (const CodecMagic& codec : kCodecs)
    if (static_cast<size_t>(packet.bytes) >= codec.length && std::memcmp(packet.packet, codec.bytes, codec.length) == 0)
      return codec.name;
  return "an unknown codec";
}

int32_t HeaderField(const unsigned char* packet, size_t offset) {
  return static_cast<int32_t>(speexflt::ReadLe32(packet + offset));
}

// The fields of a Speex header packet that tell a user about the stream, where libspeex's header
// record has them (its packet is the record's bytes, little-endian). false for a header that the
// module takes for none, so that the stream is no chain: too short, or of no mode it knows.
bool ReadHeader(const ogg_packet& packet, ChainSummary* chain) {
  if (packet.bytes < speexflt::kHeaderPacketSize) return false;
  const unsigned char* bytes = packet.packet;
  const int32_t mode = HeaderField(bytes, offsetof(SpeexHeader, mode));
  if (mode < 0 || mode >= speexflt::kModeCount) return false;
  chain->rate = HeaderField(bytes, offsetof(SpeexHeader, rate));
  chain->mode = HeaderField(bytes, offsetof(SpeexHeader, mode));
  chain->channels = HeaderField(bytes, offsetof(SpeexHeader, nb_channels));
  chain->bitrate = HeaderField(bytes, offsetof(SpeexHeader, bitrate));
  chain->vbr = HeaderField(bytes, offsetof(SpeexHeader, vbr)) != 0;
  chain->framesPerPacket = HeaderField(bytes, offsetof(SpeexHeader, frames_per_packet));
  return true;
}

// The comment packet: a 32-bit vendor length and the vendor text, a 32-bit count and as many
// comments, each with its 32-bit length. What does not fit the packet is left out.
void ReadComments(const ogg_packet& packet, ChainSummary* chain) {
  const unsigned char* at = packet.packet;
  const unsigned char* const end = at + packet.bytes;
  const auto text = [&](std::string* out) {
    if (end - at < 4) return false;
    const uint32_t length = speexflt::ReadLe32(at);
    at += 4;
    if (length > static_cast<uint32_t>(end - at)) return false;
    out->assign(reinterpret_cast<const char*>(at), length);
    at += length;
    return true;
  };
  if (!text(&chain->vendor) || end - at < 4) return;
  uint32_t count = speexflt::ReadLe32(at);
  at += 4;
  for (std::string comment; count > 0 && text(&comment); --count) chain->comments.push_back(comment);
}

// A stream whose first packets are still being read: its header, then, for Speex, its comments.
struct OpenStream {
  ogg_stream_state state;
  size_t chain;     // the Speex chain it is, or SIZE_MAX for another codec
  int packetsRead;  // packets taken out so far
  int pages;        // pages given to it so far
};

// First packets longer than this many pages are not read: the stream's state would hold them all.
constexpr int kMostHeaderPages = 64;

// What the granule positions of a chain's pages tell, while the pages go by.
struct ChainGranules {
  int64_t packetsEnded = 0;  // packets that have ended on its pages so far
  int64_t start = 0;         // where its audio begins
  int64_t last = 0;          // the last granule position it has given
  bool audioSeen = false;
};

}  // namespace

PageCheck CheckOggPages(const std::string& path) {
  PageCheck check;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return check;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The streams of the chain that the last pages belong to, each with whether it has ended, and
  // its Speex chain. A chain's beginning-of-stream pages come first, together; one after other
  // pages begins the next chain, which may use the same serial numbers again.
  std::map<int, bool> link;
  std::map<int, size_t> linkChains;
  std::map<int, OpenStream> reading;
  std::vector<ChainGranules> granules;
  bool lastWasBeginning = false, firstLink = true;
  int64_t total = 0, inPages = 0;
  for (;;) {
    constexpr long kBlock = 1 << 16;
    char* buffer = ogg_sync_buffer(&sync, kBlock);
    const size_t got = buffer != nullptr ? std::fread(buffer, 1, kBlock, file) : 0;
    if (got == 0) break;
    ogg_sync_wrote(&sync, static_cast<long>(got));
    total += static_cast<int64_t>(got);
    ogg_page page;
    for (long result; (result = ogg_sync_pageseek(&sync, &page)) != 0;) {
      if (result < 0) continue;  // bytes skipped: no capture pattern there, or a false checksum
      const int serial = ogg_page_serialno(&page);
      const bool beginning = ogg_page_bos(&page) != 0;
      if (beginning && !lastWasBeginning) {
        firstLink = firstLink && inPages == 0;
        link.clear();
        linkChains.clear();
      }
      inPages += result;
      lastWasBeginning = beginning;
      bool& ended = link[serial];
      ended = ended || ogg_page_eos(&page) != 0;

      if (beginning && reading.count(serial) == 0) {
        OpenStream& stream = reading[serial];
        ogg_stream_init(&stream.state, serial);
        stream.chain = SIZE_MAX;
        stream.packetsRead = 0;
        stream.pages = 0;
      }
      if (const auto open = reading.find(serial); open != reading.end()) {
        OpenStream& stream = open->second;
        ogg_stream_pagein(&stream.state, &page);
        ogg_packet packet;
        bool done = ++stream.pages > kMostHeaderPages;
        while (!done && ogg_stream_packetout(&stream.state, &packet) == 1) {
          if (stream.packetsRead++ == 0) {
            const std::string codec = CodecOf(packet);
            if (firstLink) check.firstStreams.push_back(codec);
            ChainSummary chain;
            chain.serial = serial;
            done = codec != "Speex" || !ReadHeader(packet, &chain);
            if (!done) {
              stream.chain = check.chains.size();
              check.chains.push_back(std::move(chain));
              granules.emplace_back();
              linkChains[serial] = stream.chain;
            }
          } else {
            ReadComments(packet, &check.chains[stream.chain]);
            done = true;
          }
        }
        if (done) {
          ogg_stream_clear(&stream.state);
          reading.erase(open);
        }
      }

      if (const auto speex = linkChains.find(serial); speex != linkChains.end()) {
        ChainSummary& chain = check.chains[speex->second];
        ChainGranules& positions = granules[speex->second];
        chain.ended = chain.ended || ogg_page_eos(&page) != 0;
        positions.packetsEnded += ogg_page_packets(&page);
        const int64_t granule = ogg_page_granulepos(&page);
        // The first audio page tells where the audio begins: its granule, less what its packets
        // decode. Only a capture that joined a stream midway begins well past 0 (two frames leave
        // room for the encoders' lookahead); a cut's pre-roll begins below it.
        if (granule != -1 && !positions.audioSeen && positions.packetsEnded > speexflt::kFirstAudioPacketNo) {
          positions.audioSeen = true;
          const int64_t frame = speexflt::FrameSamplesOfMode(chain.mode);
          const int64_t framesPerPacket = std::clamp(chain.framesPerPacket, 1, speexflt::kMaxFramesPerPacket);
          const int64_t decoded = (positions.packetsEnded - speexflt::kFirstAudioPacketNo) * framesPerPacket * frame;
          positions.start = granule - decoded > 2 * frame ? granule - decoded : 0;
        }
        if (granule != -1) positions.last = granule;
      }
      check.lastSerial = serial;
      check.lastGranule = ogg_page_granulepos(&page);
      check.lastEndsStream = ogg_page_eos(&page) != 0;
    }
  }
  std::fclose(file);
  ogg_sync_clear(&sync);
  for (auto& [serial, stream] : reading) ogg_stream_clear(&stream.state);
  // The bytes skipped, and what is left in the sync state at the end: a page that the file cuts off.
  check.strayBytes = total - inPages;
  for (const auto& [serial, ended] : link) check.endsWithoutEndOfStream = check.endsWithoutEndOfStream || !ended;
  for (size_t i = 0; i < check.chains.size(); ++i)
    check.chains[i].samples = granules[i].last > granules[i].start ? granules[i].last - granules[i].start : 0;
  return check;
}

std::string ModeText(int mode) {
  // libspeex's names of its modes, which the module's description gives too.
  constexpr const char* kNames[speexflt::kModeCount] = {"narrowband", "wideband (sub-band CELP)",
                                                         "ultra-wideband (sub-band CELP)"};
  return mode >= 0 && mode < speexflt::kModeCount ? kNames[mode] : "";
}

int64_t GranuleSamples(const PageCheck& pages) {
  int64_t samples = 0;
  for (const ChainSummary& chain : pages.chains) samples += chain.samples;
  return samples;
}

std::string WhySaveIsNotWhole(const PageCheck& pages, int64_t samples) {
  if (pages.strayBytes > 0) return std::to_string(pages.strayBytes) + " of its bytes are no whole Ogg page";
  if (pages.firstStreams.empty()) return "it holds no Ogg page";
  if (pages.chains.size() != 1) return "it holds " + std::to_string(pages.chains.size()) + " Speex streams, not one";
  const ChainSummary& chain = pages.chains.front();
  if (!pages.lastEndsStream || pages.lastSerial != chain.serial) return "its last page is no end-of-stream page";
  if (pages.lastGranule != samples)
    return "it ends at sample " + std::to_string(pages.lastGranule) + ", not at the " + std::to_string(samples) +
           " samples given";
  return "";
}
