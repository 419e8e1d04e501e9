// The entry points that describe the module and its preferred sample formats.
#include <cstring>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "host/host_record.h"
#include "writer/sample_formats.h"

using namespace speexflt;

namespace {

// The values a module gives the host; their meaning is the host's (host_record.h).
constexpr DWORD kQueryResult = 1154;
constexpr uint16_t kWordValue = 255;   // every written 16-bit field
constexpr uint32_t kWord132 = 0x907;   // bits 0, 1, 2, 8 and 11

// Copies the text and its terminating zero only; the rest of the host's field is left alone.
template <size_t N>
void PutText(char (&field)[N], const char* text) {
  static_assert(N > 0, "field");
  std::memcpy(field, text, std::strlen(text) + 1);
}

}  // namespace

DWORD WINAPI QueryZuzoFilter(HostQueryRecord* record) {
  PutText(record->formatName, "Speex");
  PutText(record->formatDescription, "Speex - free speech codec");
  for (uint16_t& word : record->words104) word = kWordValue;
  for (uint16_t& word : record->words114) word = kWordValue;
  for (uint16_t& word : record->words124) word = kWordValue;
  record->word132 = kWord132;
  PutText(record->defaultExtension, "SPX");
  record->chunkSize = static_cast<uint32_t>(kChunkSize);
  PutText(record->extensions[0], "OGG");
  PutText(record->extensions[1], "");
  // The last field's text is empty: only its zero byte, at offset 152, is written.
  record->extensions[2][0] = '\0';
  return kQueryResult;
}

DWORD WINAPI GetSuggestedSampleType(LONG* sampleRate, WORD* bitsPerSample, WORD* channels) {
  const LONG rate = *sampleRate;
  const WORD bits = *bitsPerSample;
  const WORD count = *channels;
  *sampleRate = 0;
  *bitsPerSample = 0;
  *channels = 0;

  // The nearest width the writer takes, rounding up; 0 where the width is taken as it is.
  if (bits < 8) *bitsPerSample = 8;
  else if (bits == 8 || bits == 16 || bits == 24 || bits >= 32) *bitsPerSample = 0;
  else if (bits < 16) *bitsPerSample = 16;
  else if (bits < 24) *bitsPerSample = 24;
  else *bitsPerSample = 32;

  if (rate < kMinSampleRate) *sampleRate = kMinSampleRate;
  else if (rate > kMaxSampleRate) *sampleRate = kMaxSampleRate;

  if (count > kMaxChannels) *channels = kMaxChannels;
  return bits;
}
