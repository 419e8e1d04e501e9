// The table of the driver's commands: every usage line, every help text and the parsing of each
// command's words come from it, so that what the driver accepts and what it says it accepts
// cannot drift apart.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "format/stream_layout.h"
#include "host/options_word.h"
#include "text_encoding.h"

namespace {

// Shared by the commands whose exit codes mean the same. probe, test and options spell out their
// own, because their 0 or 1 says something else. PrintCommandHelp prints it through PrintIndented,
// which indents after each newline and ends the last line itself, so the text needs no newline at
// its end.
const char kFileExits[] =
    "0 success; 1 a file refused, a file that cannot be opened or created, a failed write,\n"
    "or a module that cannot be loaded or lacks an entry point; 2 a usage error";

// `call` is the entry point that takes the block. The range in this text is written apart from the
// low and high of the --chunk entries that ParseInvocation enforces, so the two must be changed
// together. The default is read from kChunkSize and follows it.
std::string ChunkHelp(const char* call) {
  return std::string("bytes per ") + call + " call, 1 to " + std::to_string(INT32_MAX) +
         " (default: the chunk size\nthe module asks for, " + std::to_string(speexflt::kChunkSize) + ")";
}

std::string QuietHelp(const char* what) { return std::string("print nothing on stderr but errors: ") + what; }

// Each row fills Command's fields in their declared order, so a field added in the middle of the
// struct shifts every row. operandCount is what ParseInvocation counts by, while the operands text
// is only shown, so they must agree. An option without the two numbers keeps low 1 and high 0,
// which turns the range check off: --format takes a word that way. A range can admit more than the
// command does: --bits lets 20 through here, and CheckEncode refuses it.
std::vector<Command> MakeCommands() {
  // A std::string rather than a literal, so that + can join it to the literals in the rows.
  const std::string onOff = " (default: off)";
  return {
      {"probe", "FILE", 1, "is FILE an Ogg Speex file? prints yes or no", {}, ProbeDetails,
       "0 yes; 1 no (a file that cannot be read too), or the module cannot be loaded or lacks\n"
       "its entry point; 2 a usage error", nullptr, RunProbe},
      {"query", "", 0, "the module's description record", {}, QueryDetails, kFileExits, nullptr, RunQuery},
      {"suggest", "RATE BITS CHANNELS", 3, "the sample format the module suggests instead of this one", {},
       SuggestDetails, kFileExits, CheckSuggest, RunSuggest},
      {"info", "FILE", 1, "what the module reports about an Ogg Speex file, and what its pages say", {},
       InfoDetails, kFileExits, nullptr, RunInfo},
      {"decode",
       "FILE OUT",
       2,
       "opens FILE through the module and writes its samples to OUT",
       {{"--format", "EXT", "write OUT in the format of the extension .EXT, whatever its name\n"
                            "(default: by the name of OUT; .f32 for - and a named pipe, .raw for a\n"
                            "device)"},
        {"--bits", "B", "16 or 24: integers of that width, 32: floats (default: 32; FLAC: 24)", 16, 32},
        {"--chunk", "N", ChunkHelp("ReadFilterInput"), 1, INT32_MAX},
        {"--quiet", nullptr, "print nothing on stderr but errors and a damaged file's warning: no\nprogress"}},
       DecodeDetails,
       kFileExits,
       CheckDecode,
       RunDecode},
      {"test",
       "FILE",
       1,
       "decodes FILE through the module without writing it, to tell whether it is whole",
       {{"--chunk", "N", ChunkHelp("ReadFilterInput"), 1, INT32_MAX},
        {"--quiet", nullptr, "print nothing but errors and a damaged file's warnings: no progress\nand no verdict"}},
       TestDetails,
       "0 the file is whole; 1 it is damaged (its warnings say how), it cannot be opened, or the\n"
       "module cannot be loaded or lacks an entry point; 2 a usage error",
       CheckChunk,
       RunTest},
      {"encode",
       "IN OUT",
       2,
       "saves a sound file as Ogg Speex through the module",
       {{"--quality", "Q", "0 to 10 (default: " + std::to_string(speexflt::EncoderSettings{}.quality) + ")", 0, 10},
        {"--complexity", "C", "0 to 10, the encoder's effort (default: " + std::to_string(speexflt::EncoderSettings{}.complexity) + ")",
         0, 10},
        {"--vbr", nullptr, "variable bitrate" + onOff},
        {"--vad", nullptr, "voice activity detection: silence costs fewer bits" + onOff},
        {"--dtx", nullptr, "discontinuous transmission: hardly any bits for unchanging frames; acts\n"
                           "only with --vad or --vbr" + onOff},
        {"--rate", "R", "IN is raw samples, at R Hz (default: IN has a header that says its\nformat)", 1,
         INT32_MAX},
        {"--channels", "C", "raw IN's channels, interleaved (default: 1)", 1, 1024},
        {"--bits", "B", "raw IN's samples: 16 or 24, little-endian integers; 32, floats at full\n"
                        "scale 1.0, or in the module's own floats for a .raw name (default: 32)", 16, 32},
        {"--chunk", "N", ChunkHelp("WriteFilterOutput"), 1, INT32_MAX},
        {"--quiet", nullptr, QuietHelp("no progress and no summary")}},
       EncodeDetails,
       kFileExits,
       CheckEncode,
       RunEncode},
      {"options",
       "",
       0,
       "shows the module's settings dialog and prints the options word chosen",
       {{"--word", "0xW", "the options word the dialog starts from (default: 0, the defaults)", 0, 0xFFFFFFFFLL}},
       OptionsDetails,
       "0 the dialog ended (chosen or cancelled); 1 the dialog cannot be shown (the native\n"
       "module has none) or the module cannot be loaded; 2 a usage error",
       nullptr,
       RunOptions},
  };
}

// Help texts are indented under their heading; continuation lines line up with the first.
void PrintIndented(std::FILE* out, const std::string& text, size_t column) {
  // The first line goes where the output already stands; the caller has moved to `column`. Only
  // the lines after it are padded here.
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // On the last line `end` is npos, and the huge count that results is cut by substr to the rest
    // of the text.
    std::fprintf(out, "%s\n", text.substr(start, end - start).c_str());
    // Leaving before the padding keeps stray spaces off the end. A text that itself ended in a
    // newline would still add one line of nothing but padding.
    if (end == std::string::npos) break;
    start = end + 1;
    // An empty string in a field of `column` characters prints just that many spaces.
    std::fprintf(out, "%*s", static_cast<int>(column), "");
  }
}

// `width` must be at least the length of the longest `left` in the list: a longer one is not cut
// but pushes its help text out of line.
void PrintColumns(std::FILE* out, const std::string& left, const std::string& right, size_t width) {
  std::fprintf(out, "  %-*s  ", static_cast<int>(width), left.c_str());
  // The 4 is the two spaces before the left column and the two after it: with width 9 the help
  // starts, and continues, at column 13.
  PrintIndented(out, right, width + 4);
}

}  // namespace

const std::vector<Command>& Commands() {
  // Built once, at the first call, and kept until the program ends, so references to it and the
  // pointers that FindCommand returns stay valid.
  static const std::vector<Command> commands = MakeCommands();
  return commands;
}

// The match is exact and case-sensitive. The pointer is into the static table and is not to be
// freed.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "speexflt %s: a host for the Ogg Speex module speex.flt. It loads the module and drives\n"
               "its entry points as the audio editor does: to save sound files as Ogg Speex, to open Ogg\n"
               "Speex files, and to ask the module what it is and what it makes of a file.\n"
               "\n"
               "usage: speexflt [--module PATH] COMMAND [ARGUMENTS...]\n"
               "       speexflt COMMAND --help    a command's operands, options, defaults and output\n"
               "       speexflt --help [COMMAND] | --version\n"
               "\n"
               "commands:\n",
               SPEEXFLT_VERSION);
  // A first pass finds the widest "NAME OPERANDS", the 1 being the space between them. "suggest
  // RATE BITS CHANNELS" gives 7 + 1 + 18 = 26, so the summaries start at column 30.
  size_t width = 0;
  for (const Command& command : Commands())
    width = std::max(width, std::string(command.name).size() + 1 + std::string(command.operands).size());
  for (const Command& command : Commands())
    PrintColumns(out, std::string(command.name) + " " + command.operands, command.summary, width);
  // This text is itself the format string and has no arguments, so a percent sign added to it must
  // be doubled.
  std::fprintf(out,
               "\n"
               "options before the command:\n"
               "  --module PATH  the module file to load (default: the speex.flt beside speexflt)\n"
               "  --help, -h     this help; before or after a command, that command's help\n"
               "  --version      prints \"speexflt\" and its version\n"
               "\n"
               "A file name of - stands for standard input (encode IN) or standard output (decode\n"
               "OUT: raw 32-bit floats at full scale 1.0, as sox and ffmpeg take f32); ./- names a\n"
               "file called -. Options follow their command, begin with --, and take their value as\n"
               "the next word or after an = (--quality 3 or --quality=3); after a lone -- every word\n"
               "is a file name.\n"
               "\n"
               "encode and decode write OUT as OUT.speexflt-partial-PID beside it, and move that over\n"
               "OUT only when they have succeeded: a run that fails or is interrupted leaves OUT as it\n"
               "was (and the next run onto OUT removes what a run that was killed left). A device\n"
               "(/dev/null, NUL) or a pipe is written in place, and takes any format.\n"
               "\n"
               "exit codes:\n"
               "  0  success (probe: the file is Ogg Speex; test: it is whole)\n"
               "  1  a file refused (probe: not Ogg Speex; test: damaged), a file that cannot be\n"
               "     opened or created, a failed write, a module that cannot be loaded or lacks an\n"
               "     entry point, or a run that could not go on (memory ran out)\n"
               "  2  a usage error: an unknown command or option, a missing or bad value, an output\n"
               "     format that decode does not know\n"
#ifdef _WIN32
               "  0xC000013A  encode or decode ended by Ctrl-C, Ctrl-Break or closing the console (at\n"
               "     its next block): OUT is left as it was, as on a failure\n"
#else
               "  130, 143, 129  encode or decode ended by SIGINT (Ctrl-C), SIGTERM or SIGHUP: OUT is\n"
               "     left as it was, as on a failure\n"
#endif
  );
}

void PrintCommandHelp(std::FILE* out, const Command& command) {
  // The usage line, broken before an option where it would grow too long to read.
  std::string usage = "usage: speexflt [--module PATH] " + std::string(command.name);
  if (command.operands[0] != '\0') usage += std::string(" ") + command.operands;
  // Index in `usage` where its current line begins, so that the length test measures that line and
  // not the whole text.
  size_t lineStart = 0;
  for (const Option& option : command.options) {
    const std::string words = " [" + OptionWords(option) + "]";
    // For encode, the line is 84 characters long after [--vbr]; the 8 of " [--vad]" would make 92,
    // so the break comes before it.
    if (usage.size() - lineStart + words.size() > 90) {
      // The padding is 31 spaces and `words` begins with another, which puts the option's bracket
      // under the command's name.
      usage += "\n" + std::string(std::strlen("usage: speexflt [--module PATH]"), ' ');
      // Steps back over the padding, so that it counts towards the new line's length.
      lineStart = usage.size() - std::strlen("usage: speexflt [--module PATH]");
    }
    usage += words;
  }
  std::fprintf(out, "%s\n\n", usage.c_str());
  std::string summary = command.summary;
  // The table's summaries start in lower case and have no full stop, to suit the list of commands;
  // here they become a sentence. The cast is needed because toupper is undefined for a negative
  // char. A summary must not be empty.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::fprintf(out, "%s.\n", summary.c_str());
  // Called without a null test, so every row needs a details function. Its text brings its own
  // line breaks, the last one included, and goes through %s, so a percent sign in it is printed as
  // it stands.
  const std::string details = command.details();
  if (!details.empty()) std::fprintf(out, "\n%s", details.c_str());
  if (!command.options.empty()) {
    std::fprintf(out, "\noptions:\n");
    size_t width = 0;
    for (const Option& option : command.options) width = std::max(width, OptionWords(option).size());
    for (const Option& option : command.options) PrintColumns(out, OptionWords(option), option.help, width);
  }
  // The two spaces printed here indent the first line; the 2 given to PrintIndented does the same
  // for the rest.
  std::fprintf(out, "\nexit codes:\n  ");
  PrintIndented(out, command.exits, 2);
}
