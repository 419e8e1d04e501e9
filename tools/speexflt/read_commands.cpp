// info, decode and test: open a file through the module, ask it about the file, read it out.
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
#include "input_file.h"
#include "interruption.h"
#include "page_check.h"
#include "progress.h"
#include "sound_output.h"
#include "text_encoding.h"

namespace {

// Spells out an options word's settings for the comment that info prints after its options line.
// The word goes through UnpackOptions, so the text gives the unpacked fields and not the raw bits.
std::string OptionsText(OptionsWord word) {
  const speexflt::EncoderSettings settings = speexflt::UnpackOptions(word);
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  return "quality " + std::to_string(settings.quality) + ", complexity " + std::to_string(settings.complexity) +
         ", VBR " + onOff(settings.vbr) + ", VAD " + onOff(settings.vad) + ", DTX " + onOff(settings.dtx);
}

// The sample width decode writes: --bits, else 32 (floats), or the format's own where it has no
// float (FLAC: 24).
int BitsOf(const Invocation& invocation, const OutputFormat* format = nullptr) {
  // A --bits value is passed on as given, without a check; CheckDecode is what refuses one that
  // kOutputBits does not list. DecodeFormat calls this without a format, because it needs the
  // width before it has chosen one.
  if (invocation.Has("--bits") || format == nullptr) return static_cast<int>(invocation.Number("--bits", kOutputBits[0]));
  // The mask drops the container and byte-order bits and leaves only the sample encoding, so any
  // entry stored as PCM_24 gets 24, whatever its container.
  return (format->format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 32;
}

// The format decode writes: --format's, else the one OUT's extension names. An OUT without an
// extension that is no plain file takes any format: standard output and a named pipe, which feed
// other programs, raw samples as sox and ffmpeg take them (f32, or integers at --bits 16 or 24),
// and a device, such as /dev/null, the module's own floats. nullptr with the problem in *problem.
const OutputFormat* DecodeFormat(const Invocation& invocation, std::string* problem) {
  // The second operand is read without a check of the count, so the caller must have made sure
  // that OUT was given.
  const std::string& out = invocation.operands[1];
  std::string extension = invocation.Has("--format") ? invocation.Text("--format") : ExtensionOf(out);
  // One leading dot is dropped, so --format .wav and --format wav look up the same entry.
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  // The guesses below are only for an OUT that names no format. An explicit --format, even an
  // empty one, goes to the lookup as it is.
  if (extension.empty() && !invocation.Has("--format")) {
    // Any width but 32 becomes raw here, also a wrong one: --bits 20 to standard output picks raw,
    // and CheckDecode then refuses the 20 with its own message.
    if (IsStandardStream(out) || IsNamedPipe(out))
      extension = BitsOf(invocation) == 32 ? "f32" : "raw";
    else if (IsDevice(out))
      extension = "raw";
  }
  const OutputFormat* format = FindOutputFormat(extension);
  if (format == nullptr) {
    *problem = (extension.empty() ? out + " has no extension to choose its format by"
                                  : "unknown output format '." + extension + "'") +
               "; decode writes " + KnownExtensions(false);
  } else if (!CanWrite(*format)) {
    *problem = "the libsndfile of this build does not write " + FormatTitle(*format) +
               "; decode writes " + KnownExtensions(false);
    // An entry that is known but cannot be written ends as nullptr too, so callers need a single
    // test for both problems.
    format = nullptr;
  }
  return format;
}

// The warnings of a file that may be damaged, or that may not open as it sounds, on stderr, also
// with --quiet; each begins "speexflt: warning: FILE".
void Warn(const std::string& file, const std::string& what) { WriteText(stderr, "speexflt: warning: " + file + what + "\n"); }

// The damage that the file's pages show, which the module passes over: bytes that are no page,
// and a file cut short, which declares less as it holds less. true when there is any.
bool WarnOfPageDamage(const std::string& file, const PageCheck& pages) {
  // The two signs of damage are independent, and a file that shows both gets both warnings. Only
  // test uses the result, for its verdict; info and decode warn and go on.
  if (pages.strayBytes > 0)
    Warn(file, " has " + std::to_string(pages.strayBytes) +
                   " bytes that are no Ogg page (a damaged page, or bytes between pages): the file may be damaged");
  if (pages.endsWithoutEndOfStream) Warn(file, " ends without an end-of-stream page: the file may be cut short");
  return pages.strayBytes > 0 || pages.endsWithoutEndOfStream;
}

// Chains at another rate or channel count than the first: the module opens the whole file at the
// first one's, so they play at another speed, or in another channel count.
void WarnOfMixedChains(const std::string& file, const PageCheck& pages) {
  // A file in which no Speex stream was found has no first chain to compare with, and front() on
  // an empty vector is undefined.
  if (pages.chains.empty()) return;
  const ChainSummary& first = pages.chains.front();
  // The module takes a header's channel count within 1..2.
  const auto channels = [](const ChainSummary& chain) { return std::min(std::max(chain.channels, 1), 2); };
  // Describes a chain with its channel count as the module takes it: a header that states 0 reads
  // "1 channel", and one that states 5 reads "2 channels".
  const auto format = [&](const ChainSummary& chain) {
    return std::to_string(chain.rate) + " Hz, " + std::to_string(channels(chain)) +
           (channels(chain) == 1 ? " channel" : " channels");
  };
  // Counts all chains that differ from the first but keeps the index of just one to name. With
  // rates 16000, 16000, 8000, 8000 it ends with differing 2 and example 2, and the warning names
  // chain 3, as the message counts from 1.
  size_t differing = 0, example = 0;
  for (size_t i = 1; i < pages.chains.size(); ++i)
    if (pages.chains[i].rate != first.rate || channels(pages.chains[i]) != channels(first)) {
      // The old count is compared before it grows, so only the first differing chain sets the
      // example.
      if (differing++ == 0) example = i;
    }
  if (differing == 0) return;
  Warn(file, " has " + (differing == 1 ? std::string("a chain") : std::to_string(differing) + " chains") +
                 " at another rate or channel count than its first (chain " + std::to_string(example + 1) + ": " +
                 format(pages.chains[example]) + "; chain 1: " + format(first) +
                 "): the module opens the whole file at the first chain's, so it may play at another speed or "
                 "channel count");
}

// A decode that delivered clearly less than the module declared, which a whole file never does:
// audio that the module skipped. true then.
bool WarnOfShortDecode(const std::string& file, int64_t declared, int64_t delivered, int rate, int channels) {
  // The module delivers 4-byte floats, so 16000 Hz mono is 64000 bytes a second. The 64-bit 4
  // comes first to make the whole product 64 bits wide.
  const int64_t bytesPerSecond = int64_t{4} * rate * channels;
  if (!DecodedClearlyShort(declared, delivered, bytesPerSecond)) return false;
  char line[160];
  std::snprintf(line, sizeof line, " declares %.1f s, %.1f s could be decoded: the file may be damaged",
                static_cast<double>(declared) / bytesPerSecond, static_cast<double>(delivered) / bytesPerSecond);
  Warn(file, line);
  return true;
}

// What a read of the whole file through the module will deliver, as far as it can be known before.
int64_t ExpectedBytes(decltype(&FilterGetFileSize) fileSize, const InputFile& input, const PageCheck& pages) {
  // The module's size is only 32 bits wide, so the size by granule positions is handed over beside
  // it. That one uses the first chain's channel count for all chains, as the module delivers the
  // whole file with it. Decode and test take the result both as the progress total and as the
  // declared size for the warning of a short decode.
  return ExpectedDecodeBytes(fileSize(input.handle()), GranuleSamples(pages) * input.channels * int64_t{4});
}

// Reads the whole file through the module in calls of `chunk` bytes, as the editor does, handing
// each block to `take` until it returns false. The bytes delivered.
template <typename Take>
int64_t ReadAll(decltype(&ReadFilterInput) read, const InputFile& input, LONG chunk, Progress& progress, Take take) {
  // One buffer serves every call, so `take` must use up the bytes before it returns. `chunk` must
  // be at least 1: with 0, a read of 0 bytes would not count as short and the loop would never
  // end, which is why both callers refuse such a value first.
  std::vector<uint8_t> block(static_cast<size_t>(chunk));
  int64_t total = 0;
  for (;;) {
    const DWORD got = read(input.handle(), block.data(), chunk);
    // An empty read is not handed on, and a block that `take` turns down is left out of the total.
    if (got > 0 && !take(block.data(), got)) break;
    total += got;
    progress.Update(total);
    // Only a short read ends the loop. With a chunk of 4096, 10000 bytes come as 4096, 4096 and
    // 1808; 8192 bytes need a third call, which returns 0.
    if (got < static_cast<DWORD>(chunk)) break;  // the end of the audio, or a decoding failure
  }
  return total;
}

// Text that goes on one line as it is: line ends and other control characters as \xNN.
std::string OnOneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there,
    // and so below 0x20, and would be escaped. With it they pass through unchanged, while a line
    // feed becomes \x0A.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

// The help text for info. Its keys and their order mirror the lines that RunInfo prints, and
// scripts rely on them, so a change to either has to be made in both.
std::string InfoDetails() {
  return "Opens FILE through the module (OpenFilterInput) and prints what the module reports, and\n"
         "what the file's own pages say, one value a line. A comment after # on each line says\n"
         "whose value it is: the file's, or the module's, which it gives alike for every file:\n"
         "  rate: N         the file's: the sample rate of its first chain, in Hz\n"
         "  channels: N     the file's: the channel count of its first chain\n"
         "  bits: 32        the module's: it delivers 32-bit floats on the scale of 16-bit\n"
         "                  audio (full scale +/-32768)\n"
         "  bytes: N        the file's: the decoded size that the module reports\n"
         "                  (FilterGetFileSize), 4 bytes per sample per channel; 32 bits wide,\n"
         "                  so modulo 4 GiB\n"
         "  options: 0xW    the module's: the options word that it reports for an open file\n"
         "                  (FilterOptions), its default one; a file keeps no settings, so this\n"
         "                  is not how the file was saved (its chains' lines say that)\n"
         "  samples: N      the file's: samples per channel that its granule positions count,\n"
         "                  all chains\n"
         "  duration: S     the file's: those samples in seconds, each chain at its own rate\n"
         "  chains: N       the file's: its Speex streams, one after another\n"
         "  chainK.mode, .rate, .channels, .vbr, .frames-per-packet, .bitrate\n"
         "                  the file's: chain K's header, as its encoder wrote it (bitrate in\n"
         "                  bits per second, -1 where it states none)\n"
         "  chainK.samples  the file's: chain K's samples per channel, by its granule positions\n"
         "  chainK.vendor, chainK.comment\n"
         "                  the file's: chain K's comment packet, one line per comment (control\n"
         "                  characters as \\xNN)\n"
         "  description:    the file's, in the module's words (FilterOptionsString), on the\n"
         "                  lines that follow, last: the Speex version, the average bitrate, the\n"
         "                  number of chains when there are several, the mode\n"
         "A script takes a value as the first word after \"KEY: \". Like decode, info warns on\n"
         "stderr of a file that its pages show to be damaged, and of chains at another rate or\n"
         "channel count than the first.\n";
}

// Collects everything from the module and from the pages first, then prints it, and warns last.
// Damage does not change the exit code: a file that opens gives kExitOk.
int RunInfo(const FilterModule& module, const Invocation& invocation) {
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  auto* options = REQUIRE_ENTRY(module, FilterOptions);
  auto* describe = REQUIRE_ENTRY(module, FilterOptionsString);
  if (fileSize == nullptr || options == nullptr || describe == nullptr) return kExitRefused;
  const std::string& in = invocation.operands[0];
  InputFile input(module);
  int exitCode = kExitOk;
  // Open sets the exit code itself when it fails, so the reason for the failure decides what the
  // command returns.
  if (!input.Open(in, &exitCode)) return exitCode;

  const DWORD size = fileSize(input.handle());
  const DWORD word = options(input.handle());
  const std::string description = Description(module, input.handle());
  const PageCheck pages = CheckOggPages(in);
  // The note is added only when the reported word really is the default one, so the line stays
  // true for a module that reports another.
  const std::string wordNote = word == speexflt::kDefaultOptionsWord ? "its default, not the file's: " : "";
  // The comments start in one column, whatever the values' widths.
  const auto line = [](const std::string& value, const std::string& comment) {
    // Values shorter than 21 characters are padded to that width. A longer one, such as a vendor
    // line, is printed whole and moves its # to the right.
    std::printf("%-21s # %s\n", value.c_str(), comment.c_str());
  };
  char text[64];
  // The buffer is used again for the duration further down, so the options line has to be printed
  // before that.
  std::snprintf(text, sizeof text, "options: 0x%08lX", static_cast<unsigned long>(word));
  line("rate: " + std::to_string(input.rate), "the file's: sample rate of its first chain, Hz");
  line("channels: " + std::to_string(input.channels), "the file's: channels of its first chain");
  line("bits: " + std::to_string(input.bits), "the module's, for every file: float samples, full scale +/-32768");
  line("bytes: " + std::to_string(size), "the file's: decoded size as the module reports it, modulo 4 GiB");
  line(text, "the module's, for every file: " + wordNote + OptionsText(word));
  double seconds = 0;
  // Chains may differ in rate, so the seconds are summed chain by chain and not taken from the
  // sample total: 16000 samples at 16000 Hz and 16000 at 8000 Hz make 3 s. A chain whose rate is 0
  // or less adds no time, which avoids a division by zero.
  for (const ChainSummary& chain : pages.chains) seconds += chain.rate > 0 ? static_cast<double>(chain.samples) / chain.rate : 0;
  std::snprintf(text, sizeof text, "duration: %.3f", seconds);
  line("samples: " + std::to_string(GranuleSamples(pages)), "the file's: samples per channel by its granule positions");
  line(text, "the file's: seconds by its granule positions");
  line("chains: " + std::to_string(pages.chains.size()), "the file's: Speex streams, one after another");
  for (size_t i = 0; i < pages.chains.size(); ++i) {
    const ChainSummary& chain = pages.chains[i];
    const std::string key = "chain" + std::to_string(i + 1) + ".";
    const std::string header = "the file's: chain " + std::to_string(i + 1) + "'s header";
    line(key + "mode: " + ModeText(chain.mode), header);
    line(key + "rate: " + std::to_string(chain.rate), header + ", Hz");
    // This is the header's own number, without the limit to 1..2 that the warning of mixed chains
    // applies, so it can differ from the channels line above.
    line(key + "channels: " + std::to_string(chain.channels), header);
    line(key + "vbr: " + (chain.vbr ? "on" : "off"), header);
    line(key + "frames-per-packet: " + std::to_string(chain.framesPerPacket), header);
    line(key + "bitrate: " + std::to_string(chain.bitrate), header + ", bits per second (-1: not stated)");
    line(key + "samples: " + std::to_string(chain.samples), "the file's: chain " + std::to_string(i + 1) +
                                                               "'s samples per channel by its granule positions");
    const std::string comments = "the file's: chain " + std::to_string(i + 1) + "'s comment packet";
    // The vendor and the comments are free text from the file. A line end in one would otherwise
    // start a new output line that a script could take for another key.
    line(key + "vendor: " + OnOneLine(chain.vendor), comments);
    for (const std::string& comment : chain.comments) line(key + "comment: " + OnOneLine(comment), comments);
  }
  line("description:", "the file's, in the module's words, on the lines below");
  std::printf("%s\n", description.c_str());
  // Pushes the report out before the warnings go to stderr, so that the two keep their order when
  // both end in the same place.
  std::fflush(stdout);
  WarnOfPageDamage(in, pages);
  WarnOfMixedChains(in, pages);
  return kExitOk;
}

// Checks decode's arguments without opening FILE, and returns "" when they are fine, else the
// message to show. RunDecode relies on it: it dereferences the chosen format without testing it
// again.
std::string CheckDecode(const Invocation& invocation) {
  if (IsStandardStream(invocation.operands[0]))
    return "the module opens FILE by its name, so it cannot be standard input";
  std::string problem;
  const OutputFormat* format = DecodeFormat(invocation, &problem);
  if (format == nullptr) return problem;
  const int bits = BitsOf(invocation, format);
  // Without --bits the width is 24 or 32, so only a given --bits can fail here and the message can
  // quote it.
  if (std::find(std::begin(kOutputBits), std::end(kOutputBits), bits) == std::end(kOutputBits))
    return "--bits takes 16, 24 or 32, not '" + invocation.Text("--bits") + "'";
  // The width is a valid one, but this format may not hold it. The message lists the widths it
  // does take, and for little-endian raw floats also says how to get raw integers.
  if (!TakesBits(*format, bits)) {
    std::string widths;
    for (int other : kOutputBits)
      if (TakesBits(*format, other)) widths += (widths.empty() ? "" : " or ") + std::to_string(other);
    return FormatTitle(*format) + " holds no " + std::to_string(bits) + "-bit samples: it takes --bits " + widths +
           (format->format == (SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE)
                ? " (for raw integers, name OUT .raw, or write to -)" : "");
  }
  if (const std::string chunk = CheckChunk(invocation); !chunk.empty()) return chunk;
  if (IsStandardStream(invocation.operands[1])) {
    if (IsTerminal(stdout)) return "standard output is a terminal, and decode writes binary samples: redirect it";
    // Standard output redirected to a file can be rewound to finish a header, so only a stream
    // that cannot seek limits the choice of formats.
    if (!format->streams && !IsSeekable(stdout))
      return FormatTitle(*format) +
             " cannot go down a pipe, as its header is finished last: redirect standard output to a "
             "file, or take a format that streams: " + KnownExtensions(true);
  }
  return "";
}

// The help text for decode, put together at run time because its list of formats depends on what
// CanWrite says of the libsndfile in use.
std::string DecodeDetails() {
  std::string text =
      "Opens FILE through the module (OpenFilterInput), reads every sample in calls of\n"
      "ReadFilterInput as the editor reads a file, and writes them to OUT. FILE's rate and channel\n"
      "count (those of its first chain) are OUT's. The name of OUT (or --format) chooses the\n"
      "format. OUT - is standard output: raw 32-bit floats at full scale 1.0, as sox and ffmpeg\n"
      "take f32 (sox -t f32 -r RATE -c CHANNELS -), or with --bits 16 or 24 raw integers, unless\n"
      "--format says otherwise; a named pipe without an extension is written the same way, and a\n"
      "device without one (/dev/null, NUL) in the module's own floats, .raw. libsndfile writes\n"
      "each format in 32-bit float where it has one, else in its widest integer, the module's\n"
      "samples rounded to the integer's step and clipped at full scale; --bits 16 or 24 asks for\n"
      "integers of that width (what speexdec and most players write is 16-bit). These are the\n"
      "formats that the libsndfile of this build writes:\n";
  // Only what this build's libsndfile writes: the Windows one has no FLAC.
  std::vector<const OutputFormat*> formats;
  // The first loop finds the widest extension column, and the second can then align all rows.
  // Pointers to the entries are kept between them, so the entries must outlive the first loop.
  size_t width = 0;
  for (const OutputFormat& format : OutputFormats()) {
    if (!CanWrite(format)) continue;
    formats.push_back(&format);
    width = std::max(width, DottedExtensions(format).size());
  }
  for (const OutputFormat* format : formats) {
    std::string name = format->name;
    if (format->streams) name += "; streams";
    // Further lines of a name are indented to where the name column starts: two spaces, the width,
    // two spaces. The search then skips the line end and this indent; with a width of 10 that is 1
    // + 14 = 15 characters.
    for (size_t at = 0; (at = name.find('\n', at)) != std::string::npos; at += width + 5)
      name.replace(at, 1, "\n" + std::string(width + 4, ' '));
    char line[256];
    std::snprintf(line, sizeof line, "  %-*s  ", static_cast<int>(width), DottedExtensions(*format).c_str());
    text += line + name + "\n";
  }
  text +=
      "Other extensions are refused before anything is opened. Formats marked \"streams\" can go\n"
      "down a pipe; the others need a file, as libsndfile finishes their header last.\n"
      "Progress, when stderr is a terminal, is a share of the decoded size that the module\n"
      "reports, which is 32 bits wide: past 4 GiB the driver works out the true size from the\n"
      "file's granule positions, and counts in MiB when even that is outgrown.\n" +
      DamageDetails("decode") + "\nIt exits 0 with what the module could decode.\n";
  return text;
}

// Everything that can refuse the job comes before OUT is prepared: missing entries, OUT being the
// input, a FILE that does not open, a size the format cannot hold. A refusal up to there leaves
// OUT untouched.
int RunDecode(const FilterModule& module, const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  const std::string outName = IsStandardStream(out) ? "standard output" : out;
  std::string problem;
  const OutputFormat& format = *DecodeFormat(invocation, &problem);  // checked before the module loaded
  const int bits = BitsOf(invocation, &format);
  auto* read = REQUIRE_ENTRY(module, ReadFilterInput);
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  if (read == nullptr || fileSize == nullptr) return kExitRefused;
  // Has to come before OUT is prepared for writing, or the input could be lost before it is read.
  // Standard output has no name, so there the stream itself is compared.
  if (IsStandardStream(out) ? IsSameFile(in, stdout) : IsSameFile(in, out))
    return Fail(kExitRefused, outName + " is the input file itself; it is not written over");

  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(in, &exitCode)) return exitCode;
  const LONG chunk = static_cast<LONG>(invocation.Number("--chunk", input.chunk));
  if (chunk < 1) return Fail(kExitRefused, "the module reported no chunk size");

  const PageCheck pages = CheckOggPages(in);
  const int64_t expected = ExpectedBytes(fileSize, input, pages);
  // The expected size counts 32-bit samples, so the message scales it to the output width: 8 GiB
  // of floats at 16 bits is shown as 4096 MiB.
  if (!Holds(FileFormatFor(format, bits, expected), format, bits, expected))
    return Fail(kExitRefused, in + " decodes to about " + std::to_string(expected / 32 * bits >> 20) + " MiB, and " +
                                  FormatTitle(format) + " holds no more than 4 GiB: write .rf64, .w64 or .caf");

  OutputFile output(out);
  if (const std::string why = output.Prepare(); !why.empty())
    return Fail(kExitRefused, "cannot create " + outName + ": " + why);
  // The guard refers to the output, so it is declared after it and is destroyed before it.
  InterruptGuard interrupt(output);
  SampleWriter sink;
  // A failed run closes its file first, so that it can be removed.
  const auto failed = [&](const std::string& what) {
    sink.Close();
    return Fail(kExitRefused, what + " " + outName + ": " + sink.error() + output.Discard());
  };
  if (!sink.Open(output.writePath(), format, bits, input.rate, input.channels, expected))
    return failed("cannot create");
  Progress progress("decoding", expected, !invocation.Has("--quiet"));
  bool writeFailed = false;
  // The block function stops the read on a failed write or a requested interruption, which is thus
  // noticed once per block. The total is then incomplete, but it is used only after a full run.
  const int64_t total = ReadAll(read, input, chunk, progress, [&](const uint8_t* bytes, DWORD count) {
    writeFailed = !sink.Write(bytes, count);
    return !writeFailed && !InterruptGuard::Requested();
  });
  // Tested before the write error, so a run that was interrupted ends as an interruption even if
  // its last write failed as well.
  if (InterruptGuard::Requested()) {
    sink.Close();
    output.Discard();
    InterruptGuard::Exit();
  }
  // After a failed write, Close is left to failed(). When Close itself fails, failed() calls it a
  // second time, so it has to bear that.
  if (writeFailed || !sink.Close()) return failed("cannot write");
  if (const std::string why = output.Commit(); !why.empty()) return Fail(kExitRefused, why);
  // Reached only once Commit has succeeded; the failure returns above leave without it.
  interrupt.Keep();
  // Ends the progress line first, so that the warnings start on a line of their own.
  progress.Finish(total);
  WarnOfPageDamage(in, pages);
  WarnOfShortDecode(in, expected, total, input.rate, input.channels);
  WarnOfMixedChains(in, pages);
  return kExitOk;
}

std::string TestDetails() {
  return "Opens FILE through the module and reads every sample, as decode does, but writes them\n"
         "nowhere; then prints \"FILE: ok\", or \"FILE: damaged\" with the warnings that decode would\n"
         "give on stderr, and exits 1 for a damaged file, as flac -t does.\n" +
         DamageDetails("test") + "\n";
}

// Reads as RunDecode does, but its block function accepts everything, so the total is all that the
// module delivers. With no output there is nothing to discard, and so no interrupt guard.
int RunTest(const FilterModule& module, const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  auto* read = REQUIRE_ENTRY(module, ReadFilterInput);
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  if (read == nullptr || fileSize == nullptr) return kExitRefused;
  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(in, &exitCode)) return exitCode;
  const LONG chunk = static_cast<LONG>(invocation.Number("--chunk", input.chunk));
  if (chunk < 1) return Fail(kExitRefused, "the module reported no chunk size");
  const PageCheck pages = CheckOggPages(in);
  const int64_t expected = ExpectedBytes(fileSize, input, pages);
  const bool quiet = invocation.Has("--quiet");
  Progress progress("testing", expected, !quiet);
  const int64_t total = ReadAll(read, input, chunk, progress, [](const uint8_t*, DWORD) { return true; });
  progress.Finish(total);
  // Kept in a variable so that both checks run: as the right side of the || below, it would be
  // skipped whenever the decode came out short, and its warnings lost.
  const bool pagesDamaged = WarnOfPageDamage(in, pages);
  const bool damaged = WarnOfShortDecode(in, expected, total, input.rate, input.channels) || pagesDamaged;
  // Mixed chains are warned of but are not damage, so they leave the verdict alone.
  WarnOfMixedChains(in, pages);
  // With --quiet the verdict line is left out and the exit code alone carries it; the warnings
  // still appear.
  if (!quiet) {
    std::fflush(stderr);
    WriteText(stdout, in + (damaged ? ": damaged\n" : ": ok\n"));
  }
  return damaged ? kExitRefused : kExitOk;
}

// The paragraph that the help of decode and test share, with the command's name put in. It ends
// without a line end, which the callers add. Its half second and 2% restate the limits in
// DecodedClearlyShort and must change with them.
std::string DamageDetails(const char* command) {
  return std::string("A whole file gives what the module declares for it, or at most its last packet and\n"
                     "the codec's delay more. When it gives more than half a second and more than 2% less,\n") +
         command +
         " warns on stderr (\"warning: FILE declares 8.1 s, 6.9 s could be decoded: the file\n"
         "may be damaged\"). It reads FILE's Ogg pages too, and warns likewise of bytes that are\n"
         "no page (a false checksum, bytes between pages, a page cut off), of a last chain that\n"
         "ends without an end-of-stream page (a file cut short), and of chains at another rate\n"
         "or channel count than the first, which the module opens at the first one's.";
}

// Whichever limit is larger counts; 2% overtakes half a second once a file declares more than 25
// s. At 64000 bytes a second, 8.1 s declared and 6.9 s delivered differ by 76800 bytes, above the
// limit of 32000, so the decode is short.
bool DecodedClearlyShort(int64_t declaredBytes, int64_t deliveredBytes, int64_t bytesPerSecond) {
  // A whole chain delivers what it declares and up to a few frames more (the codec's delay, the
  // last frame's padding), never less. Half a second short is then far from a whole file, and
  // less than one lost page: the fullest pages, of ultra-wideband stereo at quality 10, hold
  // 0.74 s. The share of 2 % leaves room for files of many chains, whose frames add up.
  const int64_t tolerance = std::max(bytesPerSecond / 2, declaredBytes / 50);
  // A loss of exactly the tolerance still passes, and a decode that delivers more than declared
  // gives a negative difference, which is never short.
  return declaredBytes - deliveredBytes > tolerance;
}
