// encode: saves a sound file through the module, as the editor saves audio.
//
// The input's samples (sound_input.h) go to WriteFilterOutput in blocks of N bytes (default: the
// chunk size the open asked for), cut wherever N falls, even inside a sample, just as a host may
// cut them. The finished file is read back before it takes OUT's place: CloseFilterOutput writes
// the last pages and can report no failure.
#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "host/options_word.h"
#include "interruption.h"
#include "page_check.h"
#include "progress.h"
#include "sound_formats.h"
#include "sound_input.h"
#include "sound_output.h"
#include "text_encoding.h"
#include "writer/sample_formats.h"

namespace {

// Breaks text at spaces into lines of at most `width` characters, the first of which starts
// `used` characters in.
std::string WrapText(const std::string& text, size_t width, size_t used) {
  std::string wrapped;
  size_t column = used;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const size_t length = end - at;
    if (!wrapped.empty()) {
      const bool fits = column + 1 + length <= width;
      wrapped += fits ? " " : "\n";
      column = fits ? column + 1 : 0;
    }
    wrapped.append(text, at, length);
    column += length;
    at = end + 1;
  }
  return wrapped;
}

std::string FormatText(long rate, int width, int channels) {
  return std::to_string(rate) + " Hz, " + std::to_string(width) + "-bit, " + std::to_string(channels) +
         (channels == 1 ? " channel" : " channels");
}

// Why the module refused to save: a format beyond its limits, with the format it suggests
// instead (GetSuggestedSampleType leaves a field 0 where it suggests no change), or else the
// operating system's reason why the output (written as `written`) cannot be created.
std::string WhySaveRefused(const FilterModule& module, const std::string& output, const std::string& written,
                           long rate, int width, int channels) {
  const std::string asked = FormatText(rate, width, channels);
  if (auto* suggest = module.Find<decltype(GetSuggestedSampleType)>("GetSuggestedSampleType")) {
    LONG betterRate = static_cast<LONG>(rate);
    WORD betterWidth = static_cast<WORD>(width), betterChannels = static_cast<WORD>(channels);
    suggest(&betterRate, &betterWidth, &betterChannels);
    if (betterRate != 0 || betterWidth != 0 || betterChannels != 0)
      return "the module cannot save " + asked + ": it takes " + std::to_string(speexflt::kMinSampleRate) + " to " +
             std::to_string(speexflt::kMaxSampleRate) + " Hz, 1 or " + std::to_string(speexflt::kMaxChannels) +
             " channels, 8/16/24/32-bit; it suggests " +
             FormatText(betterRate != 0 ? betterRate : rate, betterWidth != 0 ? betterWidth : width,
                        betterChannels != 0 ? betterChannels : channels);
  }
  const std::string why = WhyUncreatable(written);
  if (!why.empty()) return "cannot create " + output + ": " + why;
  return "the module refused to save " + output + " as " + asked;
}

}  // namespace

std::string EncodeSummary(const std::string& output, int64_t frames, int rate, int64_t bytes,
                          const std::string& mode) {
  const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
  char line[160];
  std::snprintf(line, sizeof line, ": %.2f s, ", seconds);
  std::string summary = "saved " + output + line;
  // A device (NUL, /dev/null) has no size to tell.
  if (bytes < 0) return summary + (mode.empty() ? "mode unknown" : mode);
  std::snprintf(line, sizeof line, "%lld bytes, ", static_cast<long long>(bytes));
  summary += line;
  // The header pages (177 bytes) and the frames that carry the last samples through the codec's
  // delay are in OUT's size too. Below half a second they weigh so much that the figure
  // would not be the stream's bitrate (a lone sample made 35200 kbps); from there on it stays
  // within a fifth of the most that the mode takes.
  if (seconds >= kShortestBitrateSeconds) {
    std::snprintf(line, sizeof line, "%.1f kbps on average, ", static_cast<double>(bytes) * 8.0 / seconds / 1000.0);
    summary += line;
  }
  return summary + (mode.empty() ? "mode unknown" : mode);
}

std::string SpeexExtensions() {
  std::string list;
  for (const char* extension : kSpeexExtensions) list += (list.empty() ? "." : " .") + std::string(extension);
  return list;
}

std::string CheckEncode(const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  if (IsStandardStream(out)) return "the module writes OUT by its name, so it cannot be standard output";
  // Raw samples have no header: --rate says that IN is raw, --channels and --bits what it holds.
  if (!invocation.Has("--rate") && (invocation.Has("--channels") || invocation.Has("--bits")))
    return std::string(invocation.Has("--channels") ? "--channels" : "--bits") +
           " describes raw samples, which --rate announces: give --rate too (a sound file's header says them)";
  const long long bits = invocation.Number("--bits", 32);
  if (bits != 16 && bits != 24 && bits != 32) return "--bits takes 16, 24 or 32, not '" + invocation.Text("--bits") + "'";
  if (invocation.Has("--rate") && Lowercase(ExtensionOf(in)) == "f32" && bits != 32)
    return in + " is named as 32-bit floats, and --bits says " + std::to_string(bits);
  if (const std::string chunk = CheckChunk(invocation); !chunk.empty()) return chunk;
  // A device or a pipe takes whatever is written to it, and is no file to be replaced.
  if (IsDevice(out) || IsNamedPipe(out)) return "";
  // The module writes Ogg Speex whatever the name; a name that promises another format (out.wav)
  // would mislead every program that goes by it, and may be a file the user meant to keep.
  const std::string extension = Lowercase(ExtensionOf(out));
  for (const char* known : kSpeexExtensions)
    if (extension == known) return "";
  return (extension.empty() ? out + " has no extension" : "'." + ExtensionOf(out) + "' names no Ogg Speex file") +
         "; encode writes " + SpeexExtensions();
}

std::string EncodeDetails() {
  std::string formats;
  for (const SoundFormat& format : ReadableFormats()) formats += (formats.empty() ? "" : ", ") + format.name;
  return "Reads IN and saves it through the module as the editor saves: OpenFilterOutput with\n"
         "IN's rate and channel count and the options word of the options below, then\n"
         "WriteFilterOutput in blocks of --chunk bytes, then CloseFilterOutput. IN (- is standard\n"
         "input) is read with libsndfile: 8-, 16- and 24-bit PCM go to the module as samples of\n"
         "that width, anything else (32-bit PCM, float, ...) as 32-bit floats on the module's\n"
         "scale (+/-1.0 becomes +/-32768). An Ogg Speex IN is opened by the module itself, by its\n"
         "name, and its samples, as the module decodes them (the codec's delay at their start),\n"
         "go back to it as 32-bit floats: a save of it at other settings. Raw samples have no\n"
         "header to say their format: --rate announces them, with --channels and --bits, as\n"
         "decode writes them (- and .f32: floats at full scale 1.0; .raw: the module's own).\n"
         "From a pipe, a WAV or AIFF header whose length is a writer's stand-in for one it did\n"
         "not know (sox writes 0x7ffff000) is read on to the pipe's end.\n"
         "The module takes " + std::to_string(speexflt::kMinSampleRate) + " to " +
         std::to_string(speexflt::kMaxSampleRate) + " Hz, 1 or " + std::to_string(speexflt::kMaxChannels) +
         " channels; it chooses narrowband up to " + std::to_string(speexflt::kNarrowbandTopRate) +
         " Hz,\nwideband up to " + std::to_string(speexflt::kWidebandTopRate) +
         " Hz, ultra-wideband above. It writes OUT by its name: OUT cannot be\n"
         "standard output, and its extension must name Ogg Speex, " + SpeexExtensions() +
         " (any other is refused\nbefore anything is opened), but for a device or a pipe, which takes any name.\n"
         "The module writes the last pages at CloseFilterOutput, which reports no failure: the\n"
         "saved file is read back before it takes OUT's place, and a save that is not whole (a\n"
         "page cut off, no end-of-stream page, a last granule other than the samples given)\n"
         "fails. Progress (when stderr is a terminal) ends at 100%; then one line on stderr says\n"
         "\"saved OUT: S s, N bytes, K kbps on average, MODE\": the duration given, the size of\n"
         "OUT, its bitrate over that duration, and the mode that its header names. A save\n"
         "shorter than half a second has no bitrate in that line: the headers would outweigh it.\n"
         "\n"
         "The libsndfile of this build reads " + WrapText(formats + ".", 90, 35) + "\n"
         "From a pipe it cannot read " +
         WrapText(SeekingFormatList() + ": they need IN to be a file, or standard input redirected from one." +
                      (NamedFormatList().empty() ? "" : " It reads " + NamedFormatList() + " only by the file's name."),
                  90, 27) +
         "\n";
}

namespace {

// The module's entry points that a save goes through, and the handle of a save, closed however
// the command ends.
class Save {
 public:
  explicit Save(const FilterModule& module) : module_(module) {}
  ~Save() { Close(); }
  Save(const Save&) = delete;
  Save& operator=(const Save&) = delete;

  // Finds the entry points; false after a one-line error.
  bool FindEntries() {
    open_ = REQUIRE_ENTRY(module_, OpenFilterOutput);
    write_ = open_ != nullptr ? REQUIRE_ENTRY(module_, WriteFilterOutput) : nullptr;
    close_ = write_ != nullptr ? REQUIRE_ENTRY(module_, CloseFilterOutput) : nullptr;
    return close_ != nullptr;
  }
  bool Open(const std::string& name, int rate, int width, int channels, int64_t totalBytes, OptionsWord word) {
    handle_ = open_(name.c_str(), rate, static_cast<DWORD>(width), static_cast<DWORD>(channels),
                    static_cast<LONG>(totalBytes > INT32_MAX ? INT32_MAX : totalBytes), &chunkSize, word);
    return handle_ != nullptr;
  }
  // true when the module took every byte.
  bool Write(const unsigned char* bytes, size_t length) {
    return write_(handle_, bytes, static_cast<LONG>(length)) == length;
  }
  void Close() {
    if (handle_ != nullptr) close_(handle_);
    handle_ = nullptr;
  }

  LONG chunkSize = 0;

 private:
  const FilterModule& module_;
  decltype(&OpenFilterOutput) open_ = nullptr;
  decltype(&WriteFilterOutput) write_ = nullptr;
  decltype(&CloseFilterOutput) close_ = nullptr;
  HGLOBAL handle_ = nullptr;
};

// The settings the options ask for; a quality or complexity not given is the default.
speexflt::EncoderSettings SettingsOf(const Invocation& invocation) {
  speexflt::EncoderSettings settings;
  settings.quality = static_cast<int>(invocation.Number("--quality", -1));  // -1: the default
  settings.complexity = static_cast<int>(invocation.Number("--complexity", -1));
  settings.vbr = invocation.Has("--vbr");
  settings.vad = invocation.Has("--vad");
  settings.dtx = invocation.Has("--dtx");
  return settings;
}

// Hands IN's samples to the save in blocks of `block` bytes until IN ends, a write call fails
// or an interrupt is asked for. Whole sample frames are read from the file and the blocks cut
// from the bytes as they come, so only about one block and one read stay in memory. Returns
// the bytes handed over; *failed tells whether a call did not take its block.
int64_t HandOver(SoundInput& input, Save& save, long long block, Progress& progress, bool* failed) {
  const int64_t sampleFrameBytes = input.sampleFrameBytes();
  const int64_t framesPerRead = std::max<int64_t>(1, std::min<long long>(block, 1 << 16) / sampleFrameBytes + 1);
  std::vector<unsigned char> pending;
  // A block and a read's frames at most: reserved, so that no growth of a large block copies it.
  pending.reserve(static_cast<size_t>(block + framesPerRead * sampleFrameBytes));
  size_t start = 0;  // the first byte of pending not yet written
  int64_t done = 0;
  bool atEnd = false;
  *failed = false;
  while (!*failed && !InterruptGuard::Requested()) {
    if (!atEnd && static_cast<long long>(pending.size() - start) < block) {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
      while (!atEnd && static_cast<long long>(pending.size()) < block)
        atEnd = input.Append(framesPerRead, &pending) == 0;
    }
    if (start == pending.size()) break;
    const size_t length = std::min<size_t>(pending.size() - start, static_cast<size_t>(block));
    *failed = !save.Write(pending.data() + start, length);
    start += length;
    done += static_cast<int64_t>(length);
    progress.Update(done);
  }
  return done;
}

// What the user said of a raw input.
RawInputFormat RawFormatOf(const Invocation& invocation) {
  RawInputFormat raw;
  raw.rate = static_cast<int>(invocation.Number("--rate", 0));
  raw.channels = static_cast<int>(invocation.Number("--channels", raw.channels));
  raw.bits = static_cast<int>(invocation.Number("--bits", raw.bits));
  return raw;
}

}  // namespace

int RunEncode(const FilterModule& module, const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  Save save(module);
  if (!save.FindEntries()) return kExitRefused;
  if (IsStandardStream(in) ? IsSameFile(out, stdin) : IsSameFile(in, out))
    return Fail(kExitRefused, out + " is the input file itself; it is not written over");
  SoundInput input;
  if (const int exitCode = input.Open(module, in, RawFormatOf(invocation)); exitCode != kExitOk) return exitCode;
  const int64_t sampleFrameBytes = input.sampleFrameBytes();
  const int64_t totalBytes = input.expectedFrames() * sampleFrameBytes;

  OutputFile output(out);
  if (const std::string why = output.Prepare(); !why.empty())
    return Fail(kExitRefused, "cannot create " + out + ": " + why);
  InterruptGuard interrupt(output);
  std::string why;
  const std::string name = ModuleFileName(output.writePath(), &why);
  if (name.empty()) return Fail(kExitRefused, "cannot create " + out + ": " + why + output.Discard());
  if (!save.Open(name, input.rate(), input.width(), input.channels(), totalBytes,
                 speexflt::PackOptions(SettingsOf(invocation)))) {
    const std::string reason =
        WhySaveRefused(module, out, output.writePath(), input.rate(), input.width(), input.channels());
    output.Discard();
    return Fail(kExitRefused, reason);
  }
  const long long block = invocation.Number("--chunk", save.chunkSize);
  if (block <= 0) {
    save.Close();
    return Fail(kExitRefused, "the module asked for a chunk size of " + std::to_string(save.chunkSize) +
                                  output.Discard());
  }

  const bool quiet = invocation.Has("--quiet");
  Progress progress("encoding", totalBytes, !quiet);
  bool failed = false;
  const int64_t done = HandOver(input, save, block, progress, &failed);
  save.Close();
  input.Close();
  if (InterruptGuard::Requested()) {
    output.Discard();
    InterruptGuard::Exit();
  }
  if (failed)
    return Fail(kExitRefused, "the module could not write " + out +
                                  " (a full disk, or a device that fails)" + output.Discard());
  if (!input.unreadRest().empty())
    return Fail(kExitRefused, "cannot read all of standard input: " + input.unreadRest() +
                                  "; pipe raw samples instead (--rate, --channels, --bits)" + output.Discard());
  const int64_t frames = done / sampleFrameBytes;
  // The last pages reach the file at the close, which cannot say whether they did: the file
  // itself does. A device or a pipe cannot be read back.
  std::string mode;
  if (output.replacing()) {
    const PageCheck saved = CheckOggPages(output.writePath());
    if (const std::string problem = WhySaveIsNotWhole(saved, frames); !problem.empty())
      return Fail(kExitRefused, "the module could not write " + out + " (a full disk, or a device that fails): " +
                                    problem + output.Discard());
    mode = ModeText(saved.chains.front().mode);
  }
  if (const std::string problem = output.Commit(); !problem.empty()) return Fail(kExitRefused, problem);
  interrupt.Keep();
  progress.Finish(done);
  if (!quiet) WriteText(stderr, EncodeSummary(out, frames, input.rate(), FileBytes(out), mode) + "\n");
  return kExitOk;
}
