// Building Ogg Speex files packet by packet in the tests, through libogg, for the cases peers
// cannot make: chosen header fields, granule positions, flags, page boundaries and damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

// One packet for OggPages, with the marks handed to libogg.
struct PacketPlan {
  Bytes bytes;
  int64_t granule = 0;
  bool beginsStream = false;  // b_o_s: only the first packet of a logical stream
  bool endsStream = false;    // e_o_s
  bool endsPage = true;       // flush after this packet, so it is the last on its page
};

// The pages of one logical stream carrying the packets, in order. Packets that do not end
// their page share pages as libogg's page-out policy packs them.
Bytes OggPages(int serial, const std::vector<PacketPlan>& packets);

// The fields of a Speex header packet that tests vary; the rest are speex_init_header's.
struct HeaderFields {
  int rate = 8000;
  int mode = 0;  // any value: 3 and -1 are written as they are
  int bitstreamVersion = 4;
  int channels = 1;  // written as it is, 0 and 5 included
  int framesPerPacket = 1;
  int vbr = 0;
  size_t length = 80;  // shorter cuts the packet, longer pads it with zeros
};
Bytes SpeexHeaderPacket(const HeaderFields& plan);

// A comment packet: vendor text, then the comments, each with its 32-bit length.
Bytes CommentPacket(const std::string& vendor, const std::vector<std::string>& comments = {});

// Speex audio packets encoded with libspeex from SpeechLikeSignal: packetCount packets of
// framesPerPacket frames each, every packet closed with a terminator as speexenc does. Stereo
// packets carry the in-band stereo information before each frame.
std::vector<Bytes> EncodeAudioPackets(int mode, int channels, int packetCount, int framesPerPacket,
                                      int seed = 1);

// Samples per channel in one frame of a mode (160, 320, 640).
int FrameSize(int mode);

// An audio packet of `frames` frames of the null sub-mode (5 zero bits each, silence in every
// mode) closed by a terminator and padded with zeros to at least `bytes` bytes: audio that
// decodes to any length at the least cost.
Bytes SilentFramesPacket(int frames, size_t bytes = 0);

// A chain of packets of zeros, which decode as frames of 5 bits (the null sub-mode of every
// layer) up to the header's frames per packet, one packet a page with the given granule
// positions, the last one ending the stream.
Bytes ZerosChain(int serial, const HeaderFields& header, size_t packetBytes, const std::vector<int64_t>& granules);

// A chain whose pages deliver what their granule positions count: header (claiming any number
// of frames per packet, so that the granules alone bound a packet), comment, then one page per
// granule position, whose packet holds the silent frames that cover its advance over the
// granule before (none where it does not advance, at most 1000), padded to audioBytes. The
// end-of-stream mark goes on the last packet (the comment packet when there is no audio).
Bytes SilentChain(int serial, const std::vector<int64_t>& granules, bool endsStream = true,
                  HeaderFields header = {}, size_t audioBytes = 0);

// A whole chain: header, comment, the audio packets (one per page unless pagesOf > 1, then
// that many packets share a page), granule positions (k + 1) x frames x frame size, and the
// end-of-stream mark on the last packet when endsStream.
struct ChainPlan {
  HeaderFields header;
  int packetCount = 5;
  int serial = 1;
  bool endsStream = true;
  int packetsPerPage = 1;
  int seed = 1;
  std::string vendor = "Encoded in a test";
  // Frames actually encoded per packet; 0: the header's count, brought into 1..10.
  int encodeFramesPerPacket = 0;
};
Bytes SpeexChain(const ChainPlan& plan);

// The plan of a plain chain: a mode at its nominal rate (8, 16, 32 kHz), the channel count, that
// many audio packets, a serial number that is also the signal's seed.
ChainPlan SimpleChain(int mode, int channels, int packets, int serial = 1);

// The pages of a file, as offsets and lengths (for cutting and damaging files in tests).
struct PageSpan {
  size_t offset;
  size_t length;
};
std::vector<PageSpan> SplitPages(const Bytes& file);

// Makes the checksum of every complete page found anywhere in the bytes right again, skipping
// bytes between pages, so that mutated pages get past libogg's CRC check (the fuzzers repair
// their inputs with it).
void FixPageChecksums(Bytes* bytes);

// The file with the beginning-of-stream flag of its first page cleared (libogg always sets
// it), the checksum made right again.
Bytes WithoutBeginFlag(Bytes file);

// The file with the end-of-stream flag of its last page cleared, the checksum made right again:
// a chain that a following one does not know has ended.
Bytes WithoutEndFlag(Bytes file);

// The file with every page on the serial number, checksums made right again.
Bytes WithSerial(Bytes file, int serial);

// The file with its pages renumbered: page k gets sequence number first + k, counted as the
// 32-bit counter it is (wrapping after 0xFFFFFFFF), plus one from page `skipAt` on, which makes
// the number of a lost page missing just before it. Checksums are made right again.
constexpr size_t kNoSkip = SIZE_MAX;
Bytes WithPageNumbers(Bytes file, uint32_t first, size_t skipAt = kNoSkip);

// The file with each page's granule position replaced by rewrite(page index, granule), pages
// that carry none (-1) included; checksums are made right again.
Bytes WithGranules(Bytes file, const std::function<int64_t(size_t page, int64_t granule)>& rewrite);

// The file without `count` pages from page `first` on, the rest left as it was (sequence numbers
// included, so the pages are missing to a reader).
Bytes WithoutPages(const Bytes& file, size_t first, size_t count);

// The file with one byte of a page's body changed and its checksum left as it was.
Bytes WithBrokenChecksum(Bytes file, size_t pageIndex);
