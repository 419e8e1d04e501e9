// speexflt: a command-line host for speex.flt. It loads a module file and drives its entry
// points exactly as the editor does; it is how the Windows module is tested under Wine and how
// files are converted in batch.
//
//   speexflt [--module PATH] COMMAND ...
//   speexflt --version
#include <cstdio>
#include <cstring>

#include "command.h"
#include "commands.h"

namespace {

const Command kCommands[] = {
    {"probe", "FILE", RunProbe},
    {"query", "", RunQuery},
    {"suggest", "RATE BITS CHANNELS", RunSuggest},
    {"info", "FILE", RunInfo},
    {"decode", "FILE OUT [--chunk N]", RunDecode},
    {"encode", "IN.wav OUT [--quality Q] [--complexity C] [--vbr] [--vad] [--dtx] [--chunk N]",
     RunEncode},
    {"options", "[--word 0xW]", RunOptions},
};

int PrintUsage() {
  std::fprintf(stderr, "usage: speexflt [--module PATH] COMMAND ...; commands:");
  for (const Command& command : kCommands) std::fprintf(stderr, " %s", command.name);
  std::fprintf(stderr, "\n");
  return kExitUsage;
}

}  // namespace

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

int Fail(int exitCode, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "speexflt: %s\n", message.c_str());
  return exitCode;
}

int UsageError(const Command& command, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "speexflt: %s; usage: speexflt [--module PATH] %s %s\n", message.c_str(),
               command.name, command.usage);
  return kExitUsage;
}

bool ParseInteger(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  *value = hex ? static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16))
               : std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && (!hex || text.size() > 2);
}

int main(int argc, char** argv) {
  Arguments arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("speexflt %s\n", SPEEXFLT_VERSION);
    return kExitOk;
  }
  std::string modulePath;
  size_t next = 0;
  if (next < arguments.size() && arguments[next] == "--module") {
    if (next + 1 >= arguments.size()) return Fail(kExitUsage, "--module needs a path");
    modulePath = arguments[next + 1];
    next += 2;
  }
  if (next >= arguments.size()) return PrintUsage();
  const Command* command = FindCommand(arguments[next]);
  if (command == nullptr) {
    Fail(kExitUsage, "unknown command '" + arguments[next] + "'");
    return PrintUsage();
  }

  FilterModule module;
  std::string error;
  if (!module.Load(modulePath.empty() ? DefaultModulePath() : modulePath, &error))
    return Fail(kExitRefused, error);

  const int result = command->run(module, Arguments(arguments.begin() + next + 1, arguments.end()));
  std::fflush(stdout);
  return result;
}
