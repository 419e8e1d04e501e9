// probe, query, suggest: the entry points that need no open file.
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "commands.h"
#include "format/stream_layout.h"
#include "host/host_record.h"
#include "text_encoding.h"

std::string ProbeDetails() {
  return "Hands FILE to the module's quick check (FilterUnderstandsFormat), which reads its first\n" +
         std::to_string(speexflt::kReadBlockSize) +
         " bytes and looks for a Speex header in its first Ogg page, as the editor does before it\n"
         "opens a file. Prints \"yes\" or \"no\" on stdout; a file that cannot be read is a \"no\".\n";
}

// The answer is given twice, as a word on stdout and as the exit code. A "no" and a missing entry
// point both end with kExitRefused, so a script tells them apart by stdout, which stays empty in
// the second case.
int RunProbe(const FilterModule& module, const Invocation& invocation) {
  auto* probe = REQUIRE_ENTRY(module, FilterUnderstandsFormat);
  if (probe == nullptr) return kExitRefused;
  std::string why;
  const std::string name = ModuleFileName(invocation.operands[0], &why);
  // The && keeps the module from being called with an empty name: a path that ModuleFileName
  // cannot turn into a name counts as a "no", and the reason in why is not printed.
  const bool recognised = !name.empty() && probe(name.c_str()) != 0;
  std::printf("%s\n", recognised ? "yes" : "no");
  return recognised ? kExitOk : kExitRefused;
}

std::string QueryDetails() {
  return "Asks the module to describe itself (QueryZuzoFilter) and prints its record, one field a\n"
         "line: name, description, extensions, chunk (the bytes per call it asks for), capabilities\n"
         "(the record's 32-bit word at offset 132, in hexadecimal) and result (the call's own\n"
         "result). All of them are the module's fixed values.\n";
}

int RunQuery(const FilterModule& module, const Invocation& /*invocation*/) {
  auto* query = REQUIRE_ENTRY(module, QueryZuzoFilter);
  if (query == nullptr) return kExitRefused;

  HostQueryRecord record;
  // Fields that the module leaves unwritten then print as empty text or 0 instead of stack
  // contents.
  std::memset(&record, 0, sizeof record);
  const DWORD result = query(&record);

  // The texts are the module's; bound them by their fields in case one lacks its terminator.
  auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
  std::printf("name: %s\n", text(record.formatName, sizeof record.formatName).c_str());
  std::printf("description: %s\n",
              text(record.formatDescription, sizeof record.formatDescription).c_str());
  std::string extensions = text(record.defaultExtension, sizeof record.defaultExtension);
  // The reference keeps each element's array type, so sizeof gives the field's full size. Empty
  // slots are skipped: a default of "spx" with the slots "ogg" and "" prints "spx ogg".
  for (const auto& extension : record.extensions) {
    const std::string more = text(extension, sizeof extension);
    if (!more.empty()) extensions += " " + more;
  }
  std::printf("extensions: %s\n", extensions.c_str());
  std::printf("chunk: %u\n", static_cast<unsigned>(record.chunkSize));
  std::printf("capabilities: 0x%X\n", static_cast<unsigned>(record.word132));
  std::printf("result: %u\n", static_cast<unsigned>(result));
  // The module's result is only printed; it does not affect the exit code.
  return kExitOk;
}

namespace {

// Parses into long long so that the ranges are tested before anything is narrowed. The && order
// matters: the values are compared only once all three operands have parsed. A negative rate
// passes, while negative bits or channels do not.
bool ParseFormat(const Invocation& invocation, long long* rate, long long* bits, long long* channels) {
  return ParseInteger(invocation.operands[0], rate) && ParseInteger(invocation.operands[1], bits) &&
         ParseInteger(invocation.operands[2], channels) && *rate >= INT32_MIN && *rate <= INT32_MAX &&
         *bits >= 0 && *bits <= 0xFFFF && *channels >= 0 && *channels <= 0xFFFF;
}

}  // namespace

// An empty string means the operands are good; any other text is the usage problem to report.
// RunSuggest relies on this check having passed, since it ignores ParseFormat's result.
std::string CheckSuggest(const Invocation& invocation) {
  long long rate = 0, bits = 0, channels = 0;
  if (!ParseFormat(invocation, &rate, &bits, &channels))
    return "RATE must be a 32-bit integer, BITS and CHANNELS 0 to 65535";
  return "";
}

std::string SuggestDetails() {
  return "Asks the module which sample format it would save instead of RATE Hz, BITS bits per\n"
         "sample and CHANNELS channels (GetSuggestedSampleType), as the editor does before a save.\n"
         "Prints rate, bits and channels as the module left them (0: no change suggested for that\n"
         "value) and the call's result.\n";
}

int RunSuggest(const FilterModule& module, const Invocation& invocation) {
  long long rate = 0, bits = 0, channels = 0;
  ParseFormat(invocation, &rate, &bits, &channels);  // checked before the module was loaded
  auto* suggest = REQUIRE_ENTRY(module, GetSuggestedSampleType);
  if (suggest == nullptr) return kExitRefused;

  // These casts lose nothing, because ParseFormat's limits are those of the target types: 65535
  // channels fit a WORD, and 65536 are turned down before this runs.
  LONG suggestedRate = static_cast<LONG>(rate);
  WORD suggestedBits = static_cast<WORD>(bits);
  WORD suggestedChannels = static_cast<WORD>(channels);
  // The three variables carry the question in and the answer out, so what is printed below is what
  // the call left in them, not what the user typed.
  const DWORD result = suggest(&suggestedRate, &suggestedBits, &suggestedChannels);
  std::printf("rate: %ld\nbits: %u\nchannels: %u\nresult: %u\n", static_cast<long>(suggestedRate),
              static_cast<unsigned>(suggestedBits), static_cast<unsigned>(suggestedChannels),
              static_cast<unsigned>(result));
  return kExitOk;
}
