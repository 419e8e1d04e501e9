// The driver's commands (their table, which gives every usage line and the help, is in
// command_table.cpp) and the functions that implement them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "command.h"

// The table of commands, in the order the help lists them.
const std::vector<Command>& Commands();
// Finds a command by name; nullptr when there is none.
const Command* FindCommand(const std::string& name);
// The whole help, and one command's; printed on stdout.
void PrintHelp(std::FILE* out);
void PrintCommandHelp(std::FILE* out, const Command& command);

// probe, query, suggest (host_commands.cpp)
std::string CheckSuggest(const Invocation& invocation);
int RunProbe(const FilterModule& module, const Invocation& invocation);
int RunQuery(const FilterModule& module, const Invocation& invocation);
int RunSuggest(const FilterModule& module, const Invocation& invocation);
std::string ProbeDetails();
std::string QueryDetails();
std::string SuggestDetails();

// info, decode, test (read_commands.cpp)
std::string CheckDecode(const Invocation& invocation);
int RunInfo(const FilterModule& module, const Invocation& invocation);
int RunDecode(const FilterModule& module, const Invocation& invocation);
int RunTest(const FilterModule& module, const Invocation& invocation);
std::string InfoDetails();
std::string DecodeDetails();
std::string TestDetails();
// The help's words on the warnings of a file that may be damaged, which `command` gives.
std::string DamageDetails(const char* command);
// Whether a decode delivered clearly less than the module declared, which a whole file never
// does: then decode warns that the file may be damaged. Bytes of the module's samples.
bool DecodedClearlyShort(int64_t declaredBytes, int64_t deliveredBytes, int64_t bytesPerSecond);

// encode (encode_command.cpp)
// The extensions that name an Ogg Speex file, the only ones encode writes.
constexpr const char* kSpeexExtensions[] = {"spx", "ogg", "oga"};
// ".spx .ogg .oga"
std::string SpeexExtensions();
std::string CheckEncode(const Invocation& invocation);
// The line that ends a save: "saved OUT: 3.52 s, 9876 bytes, 22.4 kbps on average, MODE"; for a
// save shorter than kShortestBitrateSeconds, without the bitrate.
constexpr double kShortestBitrateSeconds = 0.5;
std::string EncodeSummary(const std::string& output, int64_t frames, int rate, int64_t bytes,
                          const std::string& mode);
int RunEncode(const FilterModule& module, const Invocation& invocation);
std::string EncodeDetails();

// options (options_command.cpp)
int RunOptions(const FilterModule& module, const Invocation& invocation);
std::string OptionsDetails();
