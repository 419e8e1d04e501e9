// What the driver reads from a file's Ogg pages itself, with libogg, beside what the module
// reports: damage that leaves the module's declared length in step with what it decodes (a
// download that stopped part way declares less as it holds less, and a page whose bytes were
// overwritten is skipped whole; only the pages show it), each Speex chain's own header and
// comments, what its granule positions count, and which streams a file begins with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One Speex logical stream of the file, a chain, as its header, comment packet and pages give it.
// A stream whose header the module takes for none (too short, of no mode it knows) is no chain.
struct ChainSummary {
  int serial = 0;
  // From the header packet, as the encoder wrote them.
  int mode = 0;             // 0 narrowband, 1 wideband, 2 ultra-wideband
  int rate = 0;             // Hz
  int channels = 0;
  bool vbr = false;
  int framesPerPacket = 0;
  int bitrate = -1;         // bits per second as the encoder stated it; -1: not stated
  // From the comment packet (empty when it is missing or does not parse).
  std::string vendor;
  std::vector<std::string> comments;
  // Samples per channel that the granule positions count: from the chain's start (or, for a
  // capture that joined a stream midway, from where its audio begins) to its last granule.
  int64_t samples = 0;
  bool ended = false;       // it has an end-of-stream page
};

struct PageCheck {
  // Bytes that are no part of a whole page with a true checksum: a damaged page, bytes between
  // pages, a page cut off at the end of the file.
  int64_t strayBytes = 0;
  // Whether a logical stream of the file's last chain has no end-of-stream page, as a file that
  // was cut short has not.
  bool endsWithoutEndOfStream = false;
  // The codec of each stream that the file begins with, in the order of their first pages
  // ("Speex", "Skeleton", "Vorbis", ...; "an unknown codec"); empty when the file has no page.
  std::vector<std::string> firstStreams;
  // Every Speex stream of the file, in order: the module's chains.
  std::vector<ChainSummary> chains;
  // The file's last page: its stream, its granule position, whether it ends its stream.
  int lastSerial = 0;
  int64_t lastGranule = -1;
  bool lastEndsStream = false;
};

PageCheck CheckOggPages(const std::string& path);

// The mode's name as libspeex gives it (and so the module's description): "narrowband",
// "wideband (sub-band CELP)", "ultra-wideband (sub-band CELP)".
std::string ModeText(int mode);

// Samples per channel that the file's chains hold by their granule positions, all chains.
int64_t GranuleSamples(const PageCheck& pages);

// Whether a save that was handed `samples` sample frames came out whole: whole pages only, one
// Speex stream, its end-of-stream page last, and that page's granule the samples given. "" when
// it did, else what is wrong with it.
std::string WhySaveIsNotWhole(const PageCheck& pages, int64_t samples);
