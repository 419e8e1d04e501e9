// encode: saves a sound file through the module, as the editor saves audio.
//
// The input is read with libsndfile and handed over in the host's own sample formats: PCM of 8,
// 16 or 24 bits as raw little-endian bytes of that width (8-bit unsigned, as in WAV), anything
// else as 32-bit floats on the 16-bit scale (the file's +-1.0 times 32768). The bytes go to
// WriteFilterOutput in blocks of N bytes (default: the chunk size the open asked for), cut
// wherever N falls, even inside a sample, just as a host may cut them.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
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
#include "progress.h"
#include "sound_formats.h"
#include "sound_output.h"
#include "text_encoding.h"
#include "writer/sample_formats.h"

namespace {

// The host sample width that a file's samples are handed over in.
int HostWidth(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    default:
      return 32;  // 32-bit PCM, float, double and the rest: as floats
  }
}

// Reads sample frames from the file and appends them to a byte buffer as host samples.
class HostSampleReader {
 public:
  HostSampleReader(SNDFILE* file, int channels, int width)
      : file_(file), channels_(channels), width_(width) {}

  // Appends up to `frames` sample frames; returns how many were read (0 at the end).
  sf_count_t Append(sf_count_t frames, std::vector<unsigned char>* bytes) {
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    sf_count_t got = 0;
    const size_t at = bytes->size();
    bytes->resize(at + count * static_cast<size_t>(width_ / 8));
    unsigned char* out = bytes->data() + at;
    if (width_ == 8 || width_ == 16) {
      // libsndfile gives 8-bit samples as (byte - 128) x 256, exactly.
      shorts_.resize(count);
      got = sf_readf_short(file_, shorts_.data(), frames);
      for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
        const auto value = static_cast<uint16_t>(shorts_[i]);
        if (width_ == 8) {
          *out++ = static_cast<unsigned char>((value >> 8) ^ 0x80);
        } else {
          *out++ = static_cast<unsigned char>(value);
          *out++ = static_cast<unsigned char>(value >> 8);
        }
      }
    } else if (width_ == 24) {
      // ... and 24-bit samples as the integer x 256.
      ints_.resize(count);
      got = sf_readf_int(file_, ints_.data(), frames);
      for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
        const auto value = static_cast<uint32_t>(ints_[i]);
        *out++ = static_cast<unsigned char>(value >> 8);
        *out++ = static_cast<unsigned char>(value >> 16);
        *out++ = static_cast<unsigned char>(value >> 24);
      }
    } else {
      floats_.resize(count);
      got = sf_readf_float(file_, floats_.data(), frames);
      for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
        const float scaled = floats_[i] * 32768.0f;  // a power of two: exact
        std::memcpy(out, &scaled, 4);  // host floats are little-endian, as on every target
        out += 4;
      }
    }
    bytes->resize(static_cast<size_t>(out - bytes->data()));
    return got;
  }

 private:
  SNDFILE* file_;
  int channels_;
  int width_;
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::vector<float> floats_;
};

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

// The mode of a saved file in the module's own words: the last line of the description it gives
// when it opens the file ("" when it does not open it).
std::string SavedMode(const FilterModule& module, const std::string& name) {
  auto* open = module.Find<decltype(OpenFilterInput)>("OpenFilterInput");
  auto* close = module.Find<decltype(CloseFilterInput)>("CloseFilterInput");
  if (open == nullptr || close == nullptr) return "";
  LONG rate = 0, chunk = 0;
  WORD bits = 0, channels = 0;
  HGLOBAL handle = open(name.c_str(), &rate, &bits, &channels, 0, &chunk);
  if (handle == nullptr) return "";
  const std::string description = Description(module, handle);
  close(handle);
  const size_t at = description.rfind("Mode: ");
  return at == std::string::npos ? "" : description.substr(at + 6);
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
  // The header pages (some 250 bytes) and the frames that carry the last samples through the
  // codec's delay are in OUT's size too. Below half a second they weigh so much that the figure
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
  const std::string& out = invocation.operands[1];
  if (IsStandardStream(out)) return "the module writes OUT by its name, so it cannot be standard output";
  // The module writes Ogg Speex whatever the name; a name that promises another format (out.wav)
  // would mislead every program that goes by it, and may be a file the user meant to keep.
  std::string extension = ExtensionOf(out);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kSpeexExtensions)
    if (extension == known) return "";
  return (extension.empty() ? out + " has no extension" : "'." + ExtensionOf(out) + "' names no Ogg Speex file") +
         "; encode writes " + SpeexExtensions();
}

std::string EncodeDetails() {
  std::string formats;
  for (const SoundFormat& format : ReadableFormats()) formats += (formats.empty() ? "" : ", ") + format.name;
  return "Reads IN with libsndfile (- is standard input) and saves it through the module as the\n"
         "editor saves: OpenFilterOutput with IN's rate and channel count and the options word of\n"
         "the options below, then WriteFilterOutput in blocks of --chunk bytes, then\n"
         "CloseFilterOutput. 8-, 16- and 24-bit PCM go to the module as samples of that width;\n"
         "anything else (32-bit PCM, float, ...) as 32-bit floats on the module's scale (+/-1.0\n"
         "becomes +/-32768). The module takes " + std::to_string(speexflt::kMinSampleRate) + " to " +
         std::to_string(speexflt::kMaxSampleRate) + " Hz, 1 or " + std::to_string(speexflt::kMaxChannels) +
         " channels; it chooses\nnarrowband up to " + std::to_string(speexflt::kNarrowbandTopRate) +
         " Hz, wideband up to " + std::to_string(speexflt::kWidebandTopRate) + " Hz, ultra-wideband above. The module\n"
         "writes OUT by its name: it cannot be standard output, and its extension must name Ogg\n"
         "Speex, " + SpeexExtensions() + " (any other is refused before anything is opened).\n"
         "Progress (when stderr is a terminal) ends at 100%; then one line on stderr says\n"
         "\"saved OUT: S s, N bytes, K kbps on average, MODE\": the duration given, the size of\n"
         "OUT, its bitrate over that duration, and the mode as the module reports it. A save\n"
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

// IN, opened with libsndfile.
struct SoundInput {
  SoundFile file;
  SF_INFO info{};
  bool fromPipe = false;  // libsndfile cannot go back in it, which some of its formats need
  int width = 0;          // the host sample width its samples go to the module in
};

// Opens IN (- is standard input) for reading; 0 (kExitOk), or the exit code after a one-line
// error.
int OpenSoundInput(const std::string& in, SoundInput* input) {
  const bool fromStdin = IsStandardStream(in);
  const std::string inName = fromStdin ? "standard input" : in;
  input->fromPipe = fromStdin && !IsSeekable(stdin);
  const std::string seekHint = ": name the file, or redirect standard input from it (< FILE)";
  if (fromStdin) {
    UseBinaryMode(stdin);
    input->file.reset(sf_open_fd(fileno(stdin), SFM_READ, &input->info, SF_FALSE));
  } else {
    input->file = OpenSoundFile(in, SFM_READ, &input->info);
  }
  if (input->file == nullptr) {
    const std::string why = fromStdin ? "" : WhyUnreadable(in);
    if (!why.empty()) return Fail(kExitRefused, "cannot read " + inName + ": " + why);
    const std::string cause = std::string(" (") + sf_strerror(nullptr) + ")";
    const std::string named = NamedFormatList().empty() ? "" : ", and " + NamedFormatList() + " only by the file's name";
    if (input->fromPipe)
      return Fail(kExitRefused, "cannot read standard input: not a sound file that libsndfile reads from a pipe" +
                                    cause + "; " + SeekingFormatList() + " need a seekable input" + named + seekHint);
    return Fail(kExitRefused, "cannot read " + inName + ": not a sound file that this build's libsndfile reads" +
                                  cause + "; it reads " + ReadableFormatList() + (fromStdin ? named : ""));
  }
  const int type = input->info.format & SF_FORMAT_TYPEMASK;
  if (input->fromPipe && NeedsSeekableInput(type)) {
    std::string name = "this format";
    for (const SoundFormat& format : ReadableFormats())
      if (format.format == type) name = format.shortName;
    return Fail(kExitRefused, "cannot read standard input: libsndfile reads " + name +
                                  " only from a seekable input, not from a pipe" + seekHint);
  }
  input->width = HostWidth(input->info.format);
  return kExitOk;
}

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
  const int64_t sampleFrameBytes = static_cast<int64_t>(input.info.channels) * (input.width / 8);
  const sf_count_t framesPerRead =
      std::max<sf_count_t>(1, std::min<long long>(block, 1 << 16) / sampleFrameBytes + 1);
  HostSampleReader reader(input.file.get(), input.info.channels, input.width);
  std::vector<unsigned char> pending;
  size_t start = 0;  // the first byte of pending not yet written
  int64_t done = 0;
  bool atEnd = false;
  *failed = false;
  while (!*failed && !InterruptGuard::Requested()) {
    if (!atEnd && static_cast<long long>(pending.size() - start) < block) {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
      while (!atEnd && static_cast<long long>(pending.size()) < block)
        atEnd = reader.Append(framesPerRead, &pending) == 0;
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

}  // namespace

int RunEncode(const FilterModule& module, const Invocation& invocation) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  Save save(module);
  if (!save.FindEntries()) return kExitRefused;
  if (IsStandardStream(in) ? IsSameFile(out, stdin) : IsSameFile(in, out))
    return Fail(kExitRefused, out + " is the input file itself; it is not written over");
  SoundInput input;
  if (const int exitCode = OpenSoundInput(in, &input); exitCode != kExitOk) return exitCode;
  const int64_t sampleFrameBytes = static_cast<int64_t>(input.info.channels) * (input.width / 8);
  // A pipe's header may not know its length (a writer that streams cannot go back to fill it in).
  const int64_t totalBytes = input.fromPipe ? 0 : input.info.frames * sampleFrameBytes;

  OutputFile output(out);
  if (const std::string why = output.Prepare(); !why.empty())
    return Fail(kExitRefused, "cannot create " + out + ": " + why);
  InterruptGuard interrupt(output);
  std::string why;
  const std::string name = ModuleFileName(output.writePath(), &why);
  if (name.empty()) return Fail(kExitRefused, "cannot create " + out + ": " + why + output.Discard());
  if (!save.Open(name, input.info.samplerate, input.width, input.info.channels, totalBytes,
                 speexflt::PackOptions(SettingsOf(invocation)))) {
    const std::string reason = WhySaveRefused(module, out, output.writePath(), input.info.samplerate, input.width,
                                              input.info.channels);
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
  input.file.reset();
  if (InterruptGuard::Requested()) {
    output.Discard();
    InterruptGuard::Exit();
  }
  if (failed)
    return Fail(kExitRefused, "the module could not write " + out +
                                  " (a full disk, or a device that fails)" + output.Discard());
  const std::string mode = quiet ? "" : SavedMode(module, name);  // while the module's name for it holds
  if (const std::string problem = output.Commit(); !problem.empty()) return Fail(kExitRefused, problem);
  interrupt.Keep();
  progress.Finish(done);
  if (!quiet)
    WriteText(stderr, EncodeSummary(out, done / sampleFrameBytes, input.info.samplerate, FileBytes(out), mode) + "\n");
  return kExitOk;
}
