// probe, query, suggest: the entry points that need no open file.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "host/host_record.h"

int RunProbe(const FilterModule& module, const Arguments& arguments) {
  if (arguments.size() != 1) return UsageError(*FindCommand("probe"), "probe takes one file");
  auto* probe = REQUIRE_ENTRY(module, FilterUnderstandsFormat);
  if (probe == nullptr) return kExitRefused;
  const bool recognised = probe(arguments[0].c_str()) != 0;
  std::printf("%s\n", recognised ? "yes" : "no");
  return recognised ? kExitOk : kExitRefused;
}

int RunQuery(const FilterModule& module, const Arguments& arguments) {
  if (!arguments.empty()) return UsageError(*FindCommand("query"), "query takes no arguments");
  auto* query = REQUIRE_ENTRY(module, QueryZuzoFilter);
  if (query == nullptr) return kExitRefused;

  HostQueryRecord record;
  std::memset(&record, 0, sizeof record);
  const DWORD result = query(&record);

  // The texts are the module's; bound them by their fields in case one lacks its terminator.
  auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
  std::printf("name: %s\n", text(record.formatName, sizeof record.formatName).c_str());
  std::printf("description: %s\n",
              text(record.formatDescription, sizeof record.formatDescription).c_str());
  std::string extensions = text(record.defaultExtension, sizeof record.defaultExtension);
  for (const auto& extension : record.extensions) {
    const std::string more = text(extension, sizeof extension);
    if (!more.empty()) extensions += " " + more;
  }
  std::printf("extensions: %s\n", extensions.c_str());
  std::printf("chunk: %u\n", static_cast<unsigned>(record.chunkSize));
  std::printf("capabilities: 0x%X\n", static_cast<unsigned>(record.word132));
  std::printf("result: %u\n", static_cast<unsigned>(result));
  return kExitOk;
}

int RunSuggest(const FilterModule& module, const Arguments& arguments) {
  const Command& command = *FindCommand("suggest");
  if (arguments.size() != 3) return UsageError(command, "suggest takes RATE BITS CHANNELS");
  long long rate = 0, bits = 0, channels = 0;
  if (!ParseInteger(arguments[0], &rate) || !ParseInteger(arguments[1], &bits) ||
      !ParseInteger(arguments[2], &channels) || rate < INT32_MIN || rate > INT32_MAX || bits < 0 ||
      bits > 0xFFFF || channels < 0 || channels > 0xFFFF)
    return UsageError(command, "RATE must be a 32-bit integer, BITS and CHANNELS 0 to 65535");
  auto* suggest = REQUIRE_ENTRY(module, GetSuggestedSampleType);
  if (suggest == nullptr) return kExitRefused;

  LONG suggestedRate = static_cast<LONG>(rate);
  WORD suggestedBits = static_cast<WORD>(bits);
  WORD suggestedChannels = static_cast<WORD>(channels);
  const DWORD result = suggest(&suggestedRate, &suggestedBits, &suggestedChannels);
  std::printf("rate: %ld\nbits: %u\nchannels: %u\nresult: %u\n", static_cast<long>(suggestedRate),
              static_cast<unsigned>(suggestedBits), static_cast<unsigned>(suggestedChannels),
              static_cast<unsigned>(result));
  return kExitOk;
}
