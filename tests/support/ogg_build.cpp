/*
 * Builds Ogg Speex files in memory and then alters finished ones. Packet makers turn header
 * fields, comments or audio into bytes. The chain builders line these up as PacketPlan entries,
 * and OggPages has libogg lay them out in pages. The functions that edit a finished file find its
 * pages with SplitPages and patch header fields at fixed offsets. Since the checksum covers the
 * header too, such a patch is followed by SetPageChecksum, except where a wrong checksum is
 * wanted.
 */
#include "ogg_build.h"

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

void AppendPage(Bytes* file, const ogg_page& page) {
  file->insert(file->end(), page.header, page.header + page.header_len);
  file->insert(file->end(), page.body, page.body + page.body_len);
}

// Overwrites in place and never grows the vector, so the whole field must already lie inside it.
// Negative values go in as two's complement: -1 becomes FF FF FF FF.
void PutLe32(Bytes* bytes, size_t offset, int32_t value) {
  const Bytes field = Le32(static_cast<uint32_t>(value));
  std::copy(field.begin(), field.end(), bytes->begin() + static_cast<std::ptrdiff_t>(offset));
}

// The length of the complete page that begins at offset, or 0 when none does.
size_t PageLengthAt(const Bytes& bytes, size_t offset) {
  // The fixed part of a page header is 27 bytes, the last of which (26) counts the entries of the
  // segment table after it.
  if (offset + 27 > bytes.size() || std::memcmp(bytes.data() + offset, "OggS", 4) != 0) return 0;
  const size_t segments = bytes[offset + 26];
  if (offset + 27 + segments > bytes.size()) return 0;
  size_t body = 0;
  // Each table entry is the length of one segment, so their sum is the body. A page with just an
  // 80-byte packet has one entry: 27 + 1 + 80 = 108.
  for (size_t i = 0; i < segments; ++i) body += bytes[offset + 27 + i];
  const size_t length = 27 + segments + body;
  return offset + length <= bytes.size() ? length : 0;
}

// The view points into the file itself, so libogg writes the new CRC straight into the page. The
// span must be one that PageLengthAt measured on these bytes.
void SetPageChecksum(Bytes* file, PageSpan page) {
  ogg_page view{};
  view.header = file->data() + page.offset;
  view.header_len = 27 + (*file)[page.offset + 26];
  view.body = view.header + view.header_len;
  view.body_len = static_cast<long>(page.length) - view.header_len;
  ogg_page_checksum_set(&view);
}

const SpeexMode* ModeRecord(int mode) {
  if (mode < 0 || mode > 2) throw std::invalid_argument("mode");
  return speex_mode_list[mode];
}

}  // namespace

Bytes OggPages(int serial, const std::vector<PacketPlan>& packets) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  Bytes file;
  int64_t number = 0;
  for (const PacketPlan& plan : packets) {
    ogg_packet packet{};
    // libogg's field is not const, but ogg_stream_packetin copies the bytes and leaves the plan's
    // own unchanged.
    packet.packet = const_cast<unsigned char*>(plan.bytes.data());
    packet.bytes = static_cast<long>(plan.bytes.size());
    packet.b_o_s = plan.beginsStream;
    packet.e_o_s = plan.endsStream;
    packet.granulepos = plan.granule;
    packet.packetno = number++;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    // Both calls loop because a long packet can fill several pages. Flush forces out whatever is
    // waiting; pageout holds packets back until libogg finds a page worth sending.
    if (plan.endsPage) {
      while (ogg_stream_flush(&stream, &page)) AppendPage(&file, page);
    } else {
      while (ogg_stream_pageout(&stream, &page)) AppendPage(&file, page);
    }
  }
  // Brings out packets still waiting when the last plan did not end its page.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page)) AppendPage(&file, page);
  ogg_stream_clear(&stream);
  return file;
}

Bytes SpeexHeaderPacket(const HeaderFields& plan) {
  SpeexHeader header;
  // speex_init_header needs a real mode record, so a mode outside 0..2 borrows that of mode 0; the
  // raw number is patched in below.
  speex_init_header(&header, plan.rate, 1, ModeRecord(plan.mode >= 0 && plan.mode <= 2 ? plan.mode : 0));
  int length = 0;
  char* packet = speex_header_to_packet(&header, &length);
  Bytes bytes(packet, packet + length);
  speex_header_free(packet);
  // These patches come before the resize: a plan length under 68 would leave no room for the last
  // field.
  PutLe32(&bytes, 40, plan.mode);
  PutLe32(&bytes, 44, plan.bitstreamVersion);
  PutLe32(&bytes, 48, plan.channels);
  PutLe32(&bytes, 60, plan.vbr);
  PutLe32(&bytes, 64, plan.framesPerPacket);
  bytes.resize(plan.length, 0);
  return bytes;
}

Bytes CommentPacket(const std::string& vendor, const std::vector<std::string>& comments) {
  Bytes packet = Concat({Le32(static_cast<uint32_t>(vendor.size())), Text(vendor),
                         Le32(static_cast<uint32_t>(comments.size()))});
  for (const std::string& comment : comments)
    packet = Concat({packet, Le32(static_cast<uint32_t>(comment.size())), Text(comment)});
  return packet;
}

int FrameSize(int mode) { return 160 << (mode < 0 || mode > 2 ? 0 : mode); }

Bytes SilentFramesPacket(int frames, size_t bytes) {
  // 0 0000 a frame of the null sub-mode, 0 1111 the terminator, then zeros.
  const size_t bits = 5 * static_cast<size_t>(frames) + 5;
  Bytes packet(std::max(bytes, (bits + 7) / 8), 0);
  // Sets the last four bits, counted from the top of each byte. One frame gives 10 bits, of which
  // 6 to 9 are set: 03 C0.
  for (size_t bit = bits - 4; bit < bits; ++bit) packet[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  return packet;
}

Bytes ZerosChain(int serial, const HeaderFields& header, size_t packetBytes, const std::vector<int64_t>& granules) {
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("zeros"), 0}};
  // With no granules nothing is added, and the chain then has no end-of-stream mark.
  for (size_t k = 0; k < granules.size(); ++k)
    packets.push_back({Bytes(packetBytes, 0), granules[k], false, k + 1 == granules.size()});
  return OggPages(serial, packets);
}

Bytes SilentChain(int serial, const std::vector<int64_t>& granules, bool endsStream, HeaderFields header,
                  size_t audioBytes) {
  header.framesPerPacket = INT32_MAX;
  const int64_t frameSize = FrameSize(header.mode);
  std::vector<PacketPlan> packets = {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("silent"), 0}};
  packets.back().endsStream = endsStream && granules.empty();
  int64_t before = 0;
  for (size_t i = 0; i < granules.size(); ++i) {
    const int64_t advance = granules[i] - before;
    // Rounds up to whole frames. In mode 0, granules 500 and 800 give 4 frames, then 2 for the
    // advance of 300.
    const int64_t frames = advance <= 0 ? 0 : std::min<int64_t>((advance + frameSize - 1) / frameSize, 1000);
    PacketPlan audio{SilentFramesPacket(static_cast<int>(frames), audioBytes), granules[i]};
    audio.endsStream = endsStream && i + 1 == granules.size();
    packets.push_back(audio);
    // Follows the granule even when it falls, so the next advance counts from the lower value.
    before = granules[i];
  }
  return OggPages(serial, packets);
}

// One encoder runs through all the packets, so each depends on those before it. The mode must be
// 0..2, as it is used as a shift.
std::vector<Bytes> EncodeAudioPackets(int mode, int channels, int packetCount, int framesPerPacket,
                                      int seed) {
  const int frameSize = FrameSize(mode);
  const int rate = 8000 << mode;
  const std::vector<int16_t> signal =
      SpeechLikeSignal(rate, channels, frameSize * framesPerPacket * packetCount, seed);
  void* encoder = speex_encoder_init(ModeRecord(mode));
  int quality = 8;
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<Bytes> packets;
  std::vector<float> frame(static_cast<size_t>(frameSize) * channels);
  size_t next = 0;
  for (int p = 0; p < packetCount; ++p) {
    speex_bits_reset(&bits);
    for (int f = 0; f < framesPerPacket; ++f) {
      for (float& sample : frame) sample = signal[next++];
      // Must come before speex_encode: it writes the stereo information and mixes the frame down
      // to mono in place, which is what the encoder then reads.
      if (channels == 2) speex_encode_stereo(frame.data(), frameSize, &bits);
      speex_encode(encoder, frame.data(), &bits);
    }
    speex_bits_insert_terminator(&bits);
    std::vector<char> bytes(static_cast<size_t>(speex_bits_nbytes(&bits)));
    const int written = speex_bits_write(&bits, bytes.data(), static_cast<int>(bytes.size()));
    packets.emplace_back(bytes.begin(), bytes.begin() + written);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}

Bytes SpeexChain(const ChainPlan& plan) {
  // The clamped mode and channel count steer only the encoder and granules; the header packet
  // still gets the plan's raw values.
  const int mode = plan.header.mode >= 0 && plan.header.mode <= 2 ? plan.header.mode : 0;
  const int channels = plan.header.channels == 2 ? 2 : 1;
  const int encoded = plan.encodeFramesPerPacket >= 1
                          ? plan.encodeFramesPerPacket
                          : std::min(std::max(plan.header.framesPerPacket, 1), 10);
  std::vector<PacketPlan> packets;
  packets.push_back({SpeexHeaderPacket(plan.header), 0, true, false, true});
  packets.push_back({CommentPacket(plan.vendor), 0, false, false, true});
  const std::vector<Bytes> audio =
      EncodeAudioPackets(mode, channels, plan.packetCount, encoded, plan.seed);
  for (int k = 0; k < plan.packetCount; ++k) {
    PacketPlan packet;
    packet.bytes = audio[static_cast<size_t>(k)];
    packet.granule = static_cast<int64_t>(k + 1) * encoded * FrameSize(mode);
    packet.endsStream = plan.endsStream && k == plan.packetCount - 1;
    // packetsPerPage must be at least 1. Five packets at two a page end pages after k = 1, 3 and
    // 4.
    packet.endsPage = (k + 1) % plan.packetsPerPage == 0 || k == plan.packetCount - 1;
    packets.push_back(packet);
  }
  return OggPages(plan.serial, packets);
}

// Stops at the first offset where no complete page begins, so a cut-off last page, or anything
// after stray bytes, is left out.
std::vector<PageSpan> SplitPages(const Bytes& file) {
  std::vector<PageSpan> pages;
  size_t offset = 0;
  while (const size_t length = PageLengthAt(file, offset)) {
    pages.push_back({offset, length});
    offset += length;
  }
  return pages;
}

void FixPageChecksums(Bytes* bytes) {
  for (size_t offset = 0; offset < bytes->size(); ++offset) {
    const size_t length = PageLengthAt(*bytes, offset);
    if (length == 0) continue;
    SetPageChecksum(bytes, {offset, length});
    // The loop's own increment adds the last byte, landing on the next page.
    offset += length - 1;
  }
}

Bytes WithBrokenChecksum(Bytes file, size_t pageIndex) {
  const std::vector<PageSpan> pages = SplitPages(file);
  const PageSpan& page = pages.at(pageIndex);
  // XOR with a nonzero value is sure to change the byte.
  file[page.offset + page.length - 1] ^= 0x5A;  // the last body byte; the checksum stays
  return file;
}

Bytes WithPageNumbers(Bytes file, uint32_t first, size_t skipAt) {
  const std::vector<PageSpan> pages = SplitPages(file);
  for (size_t k = 0; k < pages.size(); ++k) {
    // With first 0xFFFFFFFE and skipAt 1, three pages get 0xFFFFFFFE, 0 and 1.
    const uint32_t number = first + static_cast<uint32_t>(k) + (k >= skipAt ? 1u : 0u);
    PutLe32(&file, pages[k].offset + 18, static_cast<int32_t>(number));
    SetPageChecksum(&file, pages[k]);
  }
  return file;
}

Bytes WithGranules(Bytes file, const std::function<int64_t(size_t page, int64_t granule)>& rewrite) {
  const std::vector<PageSpan> pages = SplitPages(file);
  for (size_t k = 0; k < pages.size(); ++k) {
    uint64_t granule = 0;
    // The granule is little-endian in bytes 6 to 13, so it is read from the highest byte down.
    for (int i = 7; i >= 0; --i) granule = granule << 8 | file[pages[k].offset + 6 + static_cast<size_t>(i)];
    const uint64_t rewritten = static_cast<uint64_t>(rewrite(k, static_cast<int64_t>(granule)));
    for (size_t i = 0; i < 8; ++i) file[pages[k].offset + 6 + i] = static_cast<uint8_t>(rewritten >> (8 * i));
    SetPageChecksum(&file, pages[k]);
  }
  return file;
}

// Pages are copied whole, so their checksums still hold. Bytes past the last page SplitPages finds
// are dropped.
Bytes WithoutPages(const Bytes& file, size_t first, size_t count) {
  const std::vector<PageSpan> pages = SplitPages(file);
  Bytes kept;
  for (size_t k = 0; k < pages.size(); ++k) {
    if (k >= first && k < first + count) continue;
    kept.insert(kept.end(), file.begin() + static_cast<std::ptrdiff_t>(pages[k].offset),
                file.begin() + static_cast<std::ptrdiff_t>(pages[k].offset + pages[k].length));
  }
  return kept;
}

Bytes WithoutBeginFlag(Bytes file) {
  const PageSpan page = SplitPages(file).at(0);
  // Byte 5 holds the page's flags; 0x02 marks the beginning and 0x04 the end of a stream.
  file[page.offset + 5] &= static_cast<uint8_t>(~0x02);
  SetPageChecksum(&file, page);
  return file;
}

Bytes WithoutEndFlag(Bytes file) {
  // The file must hold at least one complete page, since back() on an empty list is undefined.
  const PageSpan page = SplitPages(file).back();
  file[page.offset + 5] &= static_cast<uint8_t>(~0x04);
  SetPageChecksum(&file, page);
  return file;
}

Bytes WithSerial(Bytes file, int serial) {
  // Patching changes no lengths, so spans measured beforehand stay right.
  for (const PageSpan& page : SplitPages(file)) {
    PutLe32(&file, page.offset + 14, serial);
    SetPageChecksum(&file, page);
  }
  return file;
}

// The mode must be 0..2 here, because the rate is shifted by it: mode 2 gives 32000.
ChainPlan SimpleChain(int mode, int channels, int packets, int serial) {
  ChainPlan plan;
  plan.header.mode = mode;
  plan.header.rate = 8000 << mode;
  plan.header.channels = channels;
  plan.packetCount = packets;
  plan.serial = plan.seed = serial;
  return plan;
}
