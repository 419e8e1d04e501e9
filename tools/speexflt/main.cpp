// speexflt: a command-line host for speex.flt. It loads a module file and drives its entry
// points exactly as the editor does; it is how the Windows module is tested under Wine and how
// files are converted in batch.
//
//   speexflt [--module PATH] COMMAND ...
//   speexflt [COMMAND] --help, speexflt --help [COMMAND]
//   speexflt --version
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command.h"
#include "commands.h"
#include "files.h"
#include "text_encoding.h"

namespace {

int PrintUsage() {
  std::string line = "usage: speexflt [--module PATH] COMMAND ...; commands:";
  for (const Command& command : Commands()) line += std::string(" ") + command.name;
  WriteText(stderr, line + "; speexflt --help tells more\n");
  return kExitUsage;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// For a command's option given before any command ("--quality 3 encode ..."): where it goes.
std::string OptionBeforeItsCommand(const std::string& word) {
  if (!IsOptionWord(word)) return "";
  const std::string name = word.substr(0, word.find('='));
  std::string owners;
  for (const Command& command : Commands())
    for (const Option& option : command.options)
      if (name == option.name)
        owners += std::string(owners.empty() ? "" : ", ") + "speexflt " + command.name +
                  (command.operands[0] != '\0' ? std::string(" ") + command.operands : "") + " " + OptionWords(option);
  return owners.empty() ? "" : ": options follow the command they belong to (" + owners + ")";
}

int Run(const std::vector<std::string>& arguments) {
  std::string modulePath;
  size_t next = 0;
  if (next < arguments.size() && arguments[next].rfind("--module=", 0) == 0) {
    modulePath = arguments[next].substr(std::strlen("--module="));
    ++next;
  } else if (next < arguments.size() && arguments[next] == "--module") {
    if (next + 1 < arguments.size() && !IsOptionWord(arguments[next + 1])) modulePath = arguments[next + 1];
    next += 2;
  }
  if (next > 0 && modulePath.empty())
    return Fail(kExitUsage, "option --module needs a value: --module PATH or --module=PATH");
  if (next >= arguments.size()) return PrintUsage();
  const size_t rest = arguments.size() - next - 1;  // the words after the first
  if (arguments[next] == "--version") {
    if (rest > 0)
      return Fail(kExitUsage, "--version takes nothing after it, not '" + arguments[next + 1] +
                                  "'; usage: speexflt --version");
    std::printf("speexflt %s\n", SPEEXFLT_VERSION);
    return kExitOk;
  }
  // --help COMMAND is COMMAND --help, as tools with commands take it.
  if (IsHelp(arguments[next])) {
    if (rest == 0) {
      PrintHelp(stdout);
      return kExitOk;
    }
    const Command* command = FindCommand(arguments[next + 1]);
    if (command == nullptr) {
      Fail(kExitUsage, "unknown command '" + arguments[next + 1] + "'");
      return PrintUsage();
    }
    if (rest > 1)
      return Fail(kExitUsage, arguments[next] + " takes one command, not '" + arguments[next + 2] +
                                  "' after it; usage: speexflt --help [COMMAND]");
    PrintCommandHelp(stdout, *command);
    return kExitOk;
  }
  const Command* command = FindCommand(arguments[next]);
  if (command == nullptr) {
    Fail(kExitUsage, "unknown command '" + arguments[next] + "'" + OptionBeforeItsCommand(arguments[next]));
    return PrintUsage();
  }
  const std::vector<std::string> words(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1, arguments.end());
  for (const std::string& word : words) {
    if (word == "--") break;
    if (IsHelp(word)) {
      PrintCommandHelp(stdout, *command);
      return kExitOk;
    }
  }

  // Every usage problem is found before the module is loaded or any file is touched.
  Invocation invocation;
  std::string problem = ParseInvocation(*command, words, &invocation);
  if (problem.empty() && command->check != nullptr) problem = command->check(invocation);
  if (!problem.empty()) return UsageError(*command, problem);

  FilterModule module;
  std::string error;
  if (!module.Load(modulePath.empty() ? DefaultModulePath() : modulePath, &error))
    return Fail(kExitRefused, error + (modulePath.empty()
                                           ? "; without --module PATH the driver loads the speex.flt beside itself: "
                                             "put the module there, or name it with --module PATH"
                                           : "; --module PATH names the module file, speex.flt (without it the "
                                             "driver loads the one beside itself)"));
  // An exception unwinds through every owner of a file or a session: a temporary file is removed,
  // OUT is left as it was, and the module's sessions are closed.
  const std::string out = std::string(command->operands).find("OUT") != std::string::npos ? invocation.operands[1] : "";
  const std::string fate = out.empty() || IsStandardStream(out) ? "" : "; " + out + " is left as it was";
  try {
    return command->run(module, invocation);
  } catch (const std::bad_alloc&) {
    return Fail(kExitRefused, std::string(command->name) + " ran out of memory" + fate);
  } catch (const std::exception& failure) {
    return Fail(kExitRefused, std::string(command->name) + " failed: " + failure.what() + fate);
  }
}

// Whatever is left: a failure before any command ran, which touched no file.
int RunCaught(const std::vector<std::string>& arguments) {
  try {
    return Run(arguments);
  } catch (const std::exception& failure) {
    return Fail(kExitRefused, std::string("failed: ") + failure.what());
  }
}

}  // namespace

#ifdef _WIN32
// The arguments as Windows gives them, in UTF-16, so that no file name is lost to the ANSI code
// page; inside, the driver keeps them as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
  const int result = RunCaught(arguments);
  std::fflush(stdout);
  return result;
}
#else
int main(int argc, char** argv) {
  const int result = RunCaught(std::vector<std::string>(argv + 1, argv + argc));
  std::fflush(stdout);
  return result;
}
#endif
