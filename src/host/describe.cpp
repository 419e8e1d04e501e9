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

// Writes one of the host's fields, unless it passed none.
template <typename Field>
void Put(Field* field, Field value) {
  if (field != nullptr) *field = value;
}

}  // namespace

DWORD WINAPI QueryZuzoFilter(HostQueryRecord* record) noexcept {
  if (record == nullptr) return 0;  // no record to describe the module in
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

DWORD WINAPI GetSuggestedSampleType(LONG* sampleRate, WORD* bitsPerSample, WORD* channels) noexcept {
  // A null field is neither read nor written; with no width asked there is none to return.
  const LONG rate = sampleRate != nullptr ? *sampleRate : 0;
  const WORD bits = bitsPerSample != nullptr ? *bitsPerSample : 0;
  const WORD count = channels != nullptr ? *channels : 0;
  Put<LONG>(sampleRate, 0);
  Put<WORD>(bitsPerSample, 0);
  Put<WORD>(channels, 0);

  // The nearest width the writer takes, rounding up; 0 where the width is taken as it is.
  if (bits < 8) Put<WORD>(bitsPerSample, 8);
  else if (bits == 8 || bits == 16 || bits == 24 || bits >= 32) Put<WORD>(bitsPerSample, 0);
  else if (bits < 16) Put<WORD>(bitsPerSample, 16);
  else if (bits < 24) Put<WORD>(bitsPerSample, 24);
  else Put<WORD>(bitsPerSample, 32);

  if (rate < kMinSampleRate) Put<LONG>(sampleRate, kMinSampleRate);
  else if (rate > kMaxSampleRate) Put<LONG>(sampleRate, kMaxSampleRate);

  if (count > kMaxChannels) Put<WORD>(channels, kMaxChannels);
  return bitsPerSample != nullptr ? bits : 0;
}
