// What every driver command shares: its arguments, its exit codes and its one-line errors.
#pragma once

#include <string>
#include <vector>

#include "filter_module.h"

// Exit codes of the driver.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // file refused, cannot open, write failed, entry point missing
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // the arguments after the command name
  int (*run)(const FilterModule& module, const Arguments& arguments);
};

// Prints "speexflt: <message>" on stderr and returns the exit code, for one-line returns.
int Fail(int exitCode, const std::string& message);
// Prints the usage line of a command and returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

// The entry point of that name, or nullptr after reporting that the module lacks it.
template <typename Function>
Function* RequireEntry(const FilterModule& module, const char* name) {
  Function* entry = module.Find<Function>(name);
  if (entry == nullptr) Fail(kExitRefused, "module " + module.path() + " has no entry point " + name);
  return entry;
}
#define REQUIRE_ENTRY(module, name) RequireEntry<decltype(name)>(module, #name)

// Parses a whole decimal (or 0x-prefixed hexadecimal) integer; false on anything else.
bool ParseInteger(const std::string& text, long long* value);

// Finds a command by name; nullptr when there is none.
const Command* FindCommand(const std::string& name);
