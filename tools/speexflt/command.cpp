// The basics that every command shares, apart from the table of commands: parsing a command's
// words by its table entry, its usage line and its one-line errors.
#include "command.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "text_encoding.h"

std::string OptionWords(const Option& option) {
  return std::string(option.name) + (option.value != nullptr ? std::string(" ") + option.value : "");
}

std::string CheckChunk(const Invocation& invocation) {
  if (!invocation.Has("--chunk")) return "";
  const long long chunk = invocation.Number("--chunk", 0);
  // The block, and room for what a read of the input adds to it.
  constexpr size_t kSlack = size_t{1} << 17;
  const std::unique_ptr<uint8_t[]> trial(new (std::nothrow) uint8_t[static_cast<size_t>(chunk) + kSlack]);
  if (trial == nullptr)
    return "--chunk " + std::to_string(chunk) + " is a block larger than this build can allocate; take a smaller one";
  return "";
}

bool IsOptionWord(const std::string& word) { return word.size() > 2 && word.compare(0, 2, "--") == 0; }

int Fail(int exitCode, const std::string& message) {
  std::fflush(stdout);
  WriteText(stderr, "speexflt: " + message + "\n");
  return exitCode;
}

int UsageError(const Command& command, const std::string& message) {
  std::fflush(stdout);
  WriteText(stderr, "speexflt: " + message + "; usage: " + UsageLine(command) + "\n");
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

std::string Invocation::Text(const std::string& option, const std::string& otherwise) const {
  const auto found = options.find(option);
  return found != options.end() ? found->second : otherwise;
}

long long Invocation::Number(const std::string& option, long long otherwise) const {
  long long value = otherwise;
  if (Has(option)) ParseInteger(Text(option), &value);
  return value;
}

std::string ParseInvocation(const Command& command, const std::vector<std::string>& words,
                            Invocation* invocation) {
  bool optionsEnd = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Options begin with two dashes; "-" alone is a file (standard input or output) and "-1" a
    // number. After "--" every word is an operand.
    if (optionsEnd || !IsOptionWord(word)) {
      if (word == "--")
        optionsEnd = true;
      else
        invocation->operands.push_back(word);
      continue;
    }
    // --name=value is --name value, as getopt-style tools take it.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& candidate : command.options)
      if (name == candidate.name) option = &candidate;
    if (option == nullptr) return "unknown option " + name;
    if (invocation->Has(name)) return name + " is given twice";
    std::string value;
    if (option->value == nullptr) {
      if (equals != std::string::npos) return "option " + name + " takes no value";
    } else {
      if (equals != std::string::npos)
        value = word.substr(equals + 1);
      else if (i + 1 < words.size() && !IsOptionWord(words[i + 1]) && words[i + 1] != "--")
        value = words[++i];
      if (value.empty())
        return "option " + name + " needs a value: " + name + " " + option->value + " or " + name + "=" + option->value;
      long long number = 0;
      if (option->low <= option->high &&
          (!ParseInteger(value, &number) || number < option->low || number > option->high))
        return name + " takes a number from " + std::to_string(option->low) + " to " +
               std::to_string(option->high) + ", not '" + value + "'";
    }
    invocation->options[name] = value;
  }
  // A word too many is named: it may be an option's value that lost its option, or a typing slip.
  const size_t count = invocation->operands.size(), wanted = static_cast<size_t>(command.operandCount);
  if (count > wanted)
    return "unexpected '" + invocation->operands[wanted] + "': " + command.name +
           (wanted == 0 ? " takes no operands" : std::string(" takes ") + command.operands);
  if (count < wanted) return std::string(command.name) + " takes " + command.operands;
  return "";
}

std::string UsageLine(const Command& command) {
  std::string line = std::string("speexflt [--module PATH] ") + command.name;
  if (command.operands[0] != '\0') line += std::string(" ") + command.operands;
  for (const Option& option : command.options) line += " [" + OptionWords(option) + "]";
  return line;
}
