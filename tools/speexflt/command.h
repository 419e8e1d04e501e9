// What every driver command shares: the table entry that describes it (its words, options and
// help), the words it was given, its exit codes and its one-line errors (command.cpp). The table
// itself, which names the commands' functions, is in command_table.cpp.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "filter_module.h"

// Exit codes of the driver.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // file refused, cannot open, write failed, entry point missing
constexpr int kExitUsage = 2;

// One option of a command: a switch, or a word followed by its value.
struct Option {
  const char* name;   // "--quality"
  const char* value;  // the value's placeholder ("Q"); nullptr for a switch
  std::string help;   // what it does, its range and its default
  // A number's accepted range; a value with low > high is a word that the command checks.
  long long low = 1;
  long long high = 0;
};

// The words a command was given: its operands in order and its options with their values.
struct Invocation {
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;  // "" for a switch

  bool Has(const std::string& option) const { return options.count(option) != 0; }
  // The option's value, or `otherwise` when it was not given.
  std::string Text(const std::string& option, const std::string& otherwise = "") const;
  // A number option's value (checked against its range while parsing), or `otherwise`.
  long long Number(const std::string& option, long long otherwise) const;
};

struct Command {
  const char* name;
  const char* operands;  // e.g. "FILE OUT"
  int operandCount;
  const char* summary;   // one line for the list of commands
  std::vector<Option> options;
  // The rest of the command's help: what it does, its operands, its output.
  std::string (*details)();
  // What its exit codes 0, 1 and 2 mean.
  const char* exits;
  // Usage problems found before the module is loaded: "" when none.
  std::string (*check)(const Invocation& invocation);
  int (*run)(const FilterModule& module, const Invocation& invocation);
};

// Sorts a command's words into operands and options by its table entry; "" or the problem.
std::string ParseInvocation(const Command& command, const std::vector<std::string>& words,
                            Invocation* invocation);

// "speexflt [--module PATH] NAME OPERANDS [OPTION VALUE]..."
std::string UsageLine(const Command& command);
// An option as its usage shows it: "--quality Q", "--vbr".
std::string OptionWords(const Option& option);

// Prints "speexflt: <message>" on stderr and returns the exit code, for one-line returns.
int Fail(int exitCode, const std::string& message);
// Prints the problem and the usage line of a command on one line; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

// The entry point of that name, or nullptr after reporting that the module lacks it.
template <typename Function>
Function* RequireEntry(const FilterModule& module, const char* name) {
  Function* entry = module.Find<Function>(name);
  if (entry == nullptr) Fail(kExitRefused, "module " + module.path() + " has no entry point " + name);
  return entry;
}
#define REQUIRE_ENTRY(module, name) RequireEntry<decltype(name)>(module, #name)

// The usage problem of a --chunk that this build cannot allocate a block of, or "".
std::string CheckChunk(const Invocation& invocation);

// Whether a word is an option (--name, --name=value) rather than an operand or a value: "-" is
// a file and "-1" a number, and a lone "--" ends the options.
bool IsOptionWord(const std::string& word);

// Parses a whole decimal (or 0x-prefixed hexadecimal) integer; false on anything else.
bool ParseInteger(const std::string& text, long long* value);
