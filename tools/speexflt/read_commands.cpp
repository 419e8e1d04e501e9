// info and decode: open a file through the module, ask it about the file, read it out.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "host/options_word.h"
#include "interruption.h"
#include "page_check.h"
#include "progress.h"
#include "sound_output.h"
#include "text_encoding.h"

namespace {

// Holds an input handle for one command and closes it however the command ends.
class InputFile {
 public:
  // Only the reference is kept, so the module must outlive this object. Nothing is opened until
  // Open.
  explicit InputFile(const FilterModule& module) : module_(module) {}
  ~InputFile() {
    // Both pointers are tested because Open may not have run, or may have failed at the entry
    // lookup or at the open itself. In each of those cases there is no handle to give back.
    if (handle_ != nullptr && close_ != nullptr) close_(handle_);
  }
  // A copy would close the same handle a second time.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens through the module, as the editor does; false after a one-line error.
  bool Open(const std::string& path, int* exitCode) {
    auto* open = REQUIRE_ENTRY(module_, OpenFilterInput);
    // The closing entry is looked up before anything is opened, so that a handle is never obtained
    // that the destructor could not close.
    close_ = REQUIRE_ENTRY(module_, CloseFilterInput);
    if (open == nullptr || close_ == nullptr) {
      *exitCode = kExitRefused;
      return false;
    }
    std::string why;
    const std::string name = ModuleFileName(path, &why);
    // An empty name skips the call and leaves handle_ null, so a name that could not be made and a
    // file that the module refused end in the same error branch.
    if (!name.empty()) handle_ = open(name.c_str(), &rate, &bits, &channels, 0, &chunk);
    if (handle_ == nullptr) {
      // A reason found in the file itself takes precedence over the one from ModuleFileName. When
      // neither gives any, the message falls back on the general wording.
      const std::string reason = WhyUnreadable(path);
      if (!reason.empty()) why = reason;
      *exitCode = Fail(kExitRefused, "cannot open " + path + ": " +
                                         (why.empty() ? "not an Ogg Speex file that the module reads" : why));
      return false;
    }
    return true;
  }
  HGLOBAL handle() const { return handle_; }

  // These four are filled by the module during Open and mean something only once it has returned
  // true; until then they are zero.
  LONG rate = 0;
  WORD bits = 0;
  WORD channels = 0;
  LONG chunk = 0;

 private:
  const FilterModule& module_;
  decltype(&CloseFilterInput) close_ = nullptr;
  HGLOBAL handle_ = nullptr;
};

std::string OptionsText(OptionsWord word) {
  const speexflt::EncoderSettings settings = speexflt::UnpackOptions(word);
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  return "quality " + std::to_string(settings.quality) + ", complexity " + std::to_string(settings.complexity) +
         ", VBR " + onOff(settings.vbr) + ", VAD " + onOff(settings.vad) + ", DTX " + onOff(settings.dtx);
}

// The format decode writes: --format's, else the one OUT's extension names, raw for standard
// output. nullptr with the problem in *problem.
const OutputFormat* DecodeFormat(const Invocation& invocation, std::string* problem) {
  // operands[1] is OUT; operands[0] is the file to read.
  const std::string& out = invocation.operands[1];
  std::string extension = invocation.Has("--format") ? invocation.Text("--format") : ExtensionOf(out);
  // Makes "--format .wav" and "--format wav" equal. ExtensionOf already returns the extension
  // without its dot.
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  // "-" has no extension, so raw is filled in here. An explicit but empty --format is not replaced
  // and ends in the error below.
  if (extension.empty() && !invocation.Has("--format") && IsStandardStream(out)) extension = "raw";
  const OutputFormat* format = FindOutputFormat(extension);
  if (format == nullptr) {
    *problem = (extension.empty() ? out + " has no extension to choose its format by"
                                  : "unknown output format '." + extension + "'") +
               "; decode writes " + KnownExtensions(false);
  } else if (!CanWrite(*format)) {
    *problem = "the libsndfile of this build does not write " + FormatTitle(*format) +
               "; decode writes " + KnownExtensions(false);
    // Null is how callers learn of a refusal, so a format that is known but cannot be written must
    // not be returned.
    format = nullptr;
  }
  return format;
}

}  // namespace

// Gives an empty string when the module lacks the entry, rather than failing. ExpectedDecodeBytes
// then finds no bitrate in it and takes the reported size as it is, so decode can do without this
// entry, while RunInfo insists on it beforehand.
std::string Description(const FilterModule& module, HGLOBAL handle) {
  auto* describe = module.Find<decltype(FilterOptionsString)>("FilterOptionsString");
  if (describe == nullptr) return "";
  char text[512] = {};
  describe(handle, text);
  text[sizeof text - 1] = '\0';
  return text;
}

// The keys and their order repeat what RunInfo prints, and scripts are told to rely on them:
// change the two together.
std::string InfoDetails() {
  return "Opens FILE through the module (OpenFilterInput) and prints what the module reports, one\n"
         "value a line. A comment after # on each line says whose value it is: the file's, or\n"
         "the module's, which it gives alike for every file it opens:\n"
         "  rate: N         the file's: the sample rate of its first chain, in Hz\n"
         "  channels: N     the file's: the channel count of its first chain\n"
         "  bits: 32        the module's: it delivers 32-bit floats on the scale of 16-bit\n"
         "                  audio (full scale +/-32768)\n"
         "  bytes: N        the file's: the decoded size that the module reports\n"
         "                  (FilterGetFileSize), 4 bytes per sample per channel; 32 bits wide,\n"
         "                  so modulo 4 GiB\n"
         "  options: 0xW    the module's: the options word that it reports for an open file\n"
         "                  (FilterOptions), the default one; a file keeps no settings\n"
         "  description:    the file's, in the module's words (FilterOptionsString), on the\n"
         "                  lines that follow: the Speex version, the average bitrate, the\n"
         "                  number of chains when there are several, the mode\n"
         "A script takes a value as the first word after \"KEY: \".\n";
}

// All three entries are required before the file is opened, so a module that lacks one is refused
// before any line is printed.
int RunInfo(const FilterModule& module, const Invocation& invocation) {
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  auto* options = REQUIRE_ENTRY(module, FilterOptions);
  auto* describe = REQUIRE_ENTRY(module, FilterOptionsString);
  if (fileSize == nullptr || options == nullptr || describe == nullptr) return kExitRefused;
  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(invocation.operands[0], &exitCode)) return exitCode;

  const DWORD size = fileSize(input.handle());
  const DWORD word = options(input.handle());
  const std::string description = Description(module, input.handle());
  const std::string wordNote = word == speexflt::kDefaultOptionsWord ? "the default, " : "";
  // The comments start in one column, whatever the values' widths.
  const auto line = [](const std::string& value, const std::string& comment) {
    // The longest value is the options line: "options: " is 9 characters and 0x with eight digits
    // is 10, so 19 fit in the 21 columns and the # signs line up.
    std::printf("%-21s # %s\n", value.c_str(), comment.c_str());
  };
  char optionsLine[32];
  std::snprintf(optionsLine, sizeof optionsLine, "options: 0x%08lX", static_cast<unsigned long>(word));
  line("rate: " + std::to_string(input.rate), "the file's: sample rate of its first chain, Hz");
  line("channels: " + std::to_string(input.channels), "the file's: channels of its first chain");
  line("bits: " + std::to_string(input.bits), "the module's, for every file: float samples, full scale +/-32768");
  line("bytes: " + std::to_string(size), "the file's: decoded size as the module reports it, modulo 4 GiB");
  line(optionsLine, "the module's, for every file: " + wordNote + OptionsText(word));
  line("description:", "the file's, in the module's words, on the lines below");
  // Printed last and without a comment, as the text may run over several lines.
  std::printf("%s\n", description.c_str());
  return kExitOk;
}

// Returns the problem, or an empty string when decode may go ahead. RunDecode relies on this
// having passed, since it dereferences the result of DecodeFormat without a test.
std::string CheckDecode(const Invocation& invocation) {
  if (IsStandardStream(invocation.operands[0]))
    return "the module opens FILE by its name, so it cannot be standard input";
  std::string problem;
  const OutputFormat* format = DecodeFormat(invocation, &problem);
  if (format == nullptr) return problem;
  if (IsStandardStream(invocation.operands[1])) {
    // Holds for every format, the streaming ones too, so it comes before the question of seeking.
    if (IsTerminal(stdout)) return "standard output is a terminal, and decode writes binary samples: redirect it";
    // With standard output redirected to a file, WAV passes; into a pipe it is refused, while raw
    // goes through either way.
    if (!format->streams && !IsSeekable(stdout))
      return FormatTitle(*format) +
             " cannot go down a pipe, as its header is finished last: redirect standard output to a "
             "file, or take a format that streams: " + KnownExtensions(true);
  }
  return "";
}

std::string DecodeDetails() {
  std::string text =
      "Opens FILE through the module (OpenFilterInput), reads every sample in calls of\n"
      "ReadFilterInput as the editor reads a file, and writes them to OUT. FILE's rate and channel\n"
      "count (those of its first chain) are OUT's. The name of OUT (or --format) chooses the\n"
      "format; OUT - is standard output, raw floats unless --format says otherwise. libsndfile\n"
      "writes each format in 32-bit float where it has one, else in its widest integer, the\n"
      "module's samples rounded to the integer's step and clipped at full scale. These are the\n"
      "formats that the libsndfile of this build writes:\n";
  // Only what this build's libsndfile writes: the Windows one has no FLAC.
  std::vector<const OutputFormat*> formats;
  size_t width = 0;
  // The first pass picks the writable formats and finds the widest extension column; the lines can
  // be padded only once that width is known.
  for (const OutputFormat& format : OutputFormats()) {
    if (!CanWrite(format)) continue;
    formats.push_back(&format);
    width = std::max(width, DottedExtensions(format).size());
  }
  for (const OutputFormat* format : formats) {
    std::string name = format->name;
    if (format->streams) name += "; streams";
    // Indents the continuation lines of a name. Two spaces, the column and two more make width +
    // 4, so with ".aiff .aif .aifc" as the widest (16) the text continues after 20 spaces. The
    // step of width + 5 passes the line break and the indent just inserted; without it the search
    // would find the same break again.
    for (size_t at = 0; (at = name.find('\n', at)) != std::string::npos; at += width + 5)
      name.replace(at, 1, "\n" + std::string(width + 4, ' '));
    char line[256];
    // The buffer takes just the extension column; the name is appended as a string, so its length
    // is not bound by 256.
    std::snprintf(line, sizeof line, "  %-*s  ", static_cast<int>(width), DottedExtensions(*format).c_str());
    text += line + name + "\n";
  }
  text +=
      "Other extensions are refused before anything is opened. Formats marked \"streams\" can go\n"
      "down a pipe; the others need a file, as libsndfile finishes their header last.\n"
      "Progress, when stderr is a terminal, is a share of the decoded size that the module\n"
      "reports, which is 32 bits wide: past 4 GiB the driver works out the true size from the\n"
      "file's length and bitrate, and counts in MiB when even that is outgrown.\n"
      "A whole file gives what the module declares for it, or a few frames more. When it gives\n"
      "more than half a second and more than 2% less, decode warns on stderr (\"warning: FILE\n"
      "declares 8.1 s, 6.9 s could be decoded: the file may be damaged\") and exits 0 with\n"
      "what the module could decode. It reads FILE's Ogg pages too, and warns likewise of\n"
      "bytes that are no page (a false checksum, bytes between pages, a page cut off) and of a\n"
      "last chain that ends without an end-of-stream page (a file cut short).\n";
  return text;
}

int RunDecode(const FilterModule& module, const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  const std::string outName = IsStandardStream(out) ? "standard output" : out;
  std::string problem;
  const OutputFormat& format = *DecodeFormat(invocation, &problem);  // checked before the module loaded
  auto* read = REQUIRE_ENTRY(module, ReadFilterInput);
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  if (read == nullptr || fileSize == nullptr) return kExitRefused;
  // Must come before the output is prepared. Standard output is compared through its open stream,
  // since a shell may have redirected it to the input file.
  if (IsStandardStream(out) ? IsSameFile(in, stdout) : IsSameFile(in, out))
    return Fail(kExitRefused, outName + " is the input file itself; it is not written over");

  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(in, &exitCode)) return exitCode;
  // The module's own chunk size applies unless --chunk is given.
  const LONG chunk = static_cast<LONG>(invocation.Number("--chunk", input.chunk));
  // With a chunk of 0 the loop below would never end: a read of 0 bytes is not less than 0.
  if (chunk < 1) return Fail(kExitRefused, "the module reported no chunk size");

  // The reported size is 32 bits wide and may have wrapped. If it says 1 GiB while length and
  // bitrate suggest 5.1 GiB, the difference of 4.1 GiB rounds to one wrap, and 5 GiB is expected.
  const int64_t expected = ExpectedDecodeBytes(fileSize(input.handle()), Description(module, input.handle()),
                                               FileBytes(in), input.rate, input.channels);
  // Refuses before any output is created. WAV passes at any size, because FileFormatFor switches
  // it to RF64 near the limit; AIFF-C has no such larger form and is refused beyond it.
  if (!Holds(FileFormatFor(format, expected), format, expected))
    return Fail(kExitRefused, in + " decodes to about " + std::to_string(expected >> 20) + " MiB, and " +
                                  FormatTitle(format) + " holds no more than 4 GiB: write .rf64, .w64 or .caf");

  OutputFile output(out);
  if (const std::string why = output.Prepare(); !why.empty())
    return Fail(kExitRefused, "cannot create " + outName + ": " + why);
  InterruptGuard interrupt(output);
  SampleWriter sink;
  // A failed run closes its file first, so that it can be removed.
  const auto failed = [&](const std::string& what) {
    // The writer keeps its first error, so a failure of this Close does not replace the reason
    // reported below.
    sink.Close();
    return Fail(kExitRefused, what + " " + outName + ": " + sink.error() + output.Discard());
  };
  // The samples go to the path that output gives, and OUT is settled by Commit after the writer
  // has closed. The expected size decides here between WAV and RF64.
  if (!sink.Open(output.writePath(), format, input.rate, input.channels, expected)) return failed("cannot create");
  std::vector<uint8_t> block(static_cast<size_t>(chunk));
  Progress progress("decoding", expected, !invocation.Has("--quiet"));
  int64_t total = 0;
  for (;;) {
    const DWORD got = read(input.handle(), block.data(), chunk);
    // A portion may end in the middle of a frame; the writer holds the remainder back until the
    // next call.
    if (got > 0 && !sink.Write(block.data(), got)) return failed("cannot write");
    total += got;
    progress.Update(total);
    // A full block means that there may be more. Audio that is an exact multiple of the chunk
    // takes one further read, which returns 0 and ends the loop here.
    if (got < static_cast<DWORD>(chunk)) break;  // the end of the audio, or a decoding failure
    // Asked once per block, after the end test, so a request that arrives during the last block no
    // longer stops the decode here.
    if (InterruptGuard::Requested()) {
      sink.Close();
      output.Discard();
      InterruptGuard::Exit();
    }
  }
  // Closing can fail too, as buffered data and the header are written then, so it has to succeed
  // before Commit.
  if (!sink.Close()) return failed("cannot write");
  if (const std::string why = output.Commit(); !why.empty()) return Fail(kExitRefused, why);
  // Comes after Commit has succeeded; the failure paths above return without it.
  interrupt.Keep();
  // Ends the progress line, so that the warnings below start on a line of their own.
  progress.Finish(total);
  // The module passes over bytes that are no pages, and a file cut short declares less as it holds
  // less: the pages themselves show that damage.
  const std::string warning = "speexflt: warning: " + in;
  // Reads the input a second time, by its path. If it cannot be opened now, the result keeps its
  // defaults and neither page warning appears.
  const PageCheck pages = CheckOggPages(in);
  if (pages.strayBytes > 0)
    WriteText(stderr, warning + " has " + std::to_string(pages.strayBytes) +
                          " bytes that are no Ogg page (a damaged page, or bytes between pages): the file may be "
                          "damaged\n");
  if (pages.endsWithoutEndOfStream)
    WriteText(stderr, warning + " ends without an end-of-stream page: the file may be cut short\n");
  // The module delivered what it could decode; far less than it declared means audio it skipped.
  const int64_t bytesPerSecond = int64_t{4} * input.rate * input.channels;
  // Like the page warnings, this leaves the exit code at success: the output is already in place.
  if (DecodedClearlyShort(expected, total, bytesPerSecond)) {
    char line[160];
    std::snprintf(line, sizeof line, " declares %.1f s, %.1f s could be decoded: the file may be damaged",
                  static_cast<double>(expected) / bytesPerSecond, static_cast<double>(total) / bytesPerSecond);
    WriteText(stderr, warning + line + "\n");
  }
  return kExitOk;
}

bool DecodedClearlyShort(int64_t declaredBytes, int64_t deliveredBytes, int64_t bytesPerSecond) {
  // A whole chain delivers what it declares and up to a few frames more (the codec's delay, the
  // last frame's padding), never less. Half a second short is then far from a whole file, and
  // less than one lost page: the fullest pages, of ultra-wideband stereo at quality 10, hold
  // 0.74 s. The share of 2 % leaves room for files of many chains, whose frames add up.
  const int64_t tolerance = std::max(bytesPerSecond / 2, declaredBytes / 50);
  // At 16 kHz mono a second is 64000 bytes. Of 8.1 s declared and 6.9 s delivered, 76800 bytes are
  // missing against a tolerance of 32000, which is short. From 25 s on, the 2 % is the larger
  // bound: at 100 s it allows 2 s, so 1.5 s missing passes. Delivering more than declared makes
  // the difference negative and is not short.
  return declaredBytes - deliveredBytes > tolerance;
}
