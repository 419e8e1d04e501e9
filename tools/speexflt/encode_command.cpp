// encode: saves a WAV file through the module, as the editor saves audio.
//
//   speexflt encode IN.wav OUT [--quality Q] [--complexity C] [--vbr] [--vad] [--dtx] [--chunk N]
//
// The input is read with libsndfile and handed over in the host's own sample formats: PCM of 8,
// 16 or 24 bits as raw little-endian bytes of that width (8-bit unsigned, as in WAV), anything
// else as 32-bit floats on the 16-bit scale (the file's +-1.0 times 32768). The bytes go to
// WriteFilterOutput in blocks of N bytes (default: the chunk size the open asked for), cut
// wherever N falls, even inside a sample, just as a host may cut them.
#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "host/options_word.h"
#include "progress.h"

namespace {

struct EncodeOptions {
  std::string input;
  std::string output;
  int quality = -1;  // -1: the options word's default
  int complexity = -1;
  int vbr = 0;
  int vad = 0;
  int dtx = 0;
  long long chunk = 0;  // 0: the chunk size the module asks for
};

// Parses the command's words; an empty string on success, else what is wrong.
std::string ParseArguments(const Arguments& arguments, EncodeOptions* options) {
  std::vector<std::string> files;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    auto number = [&](long long low, long long high, long long* value) {
      return i + 1 < arguments.size() && ParseInteger(arguments[++i], value) && *value >= low &&
             *value <= high;
    };
    long long value = 0;
    if (word == "--quality" || word == "--complexity") {
      if (!number(0, 10, &value)) return word + " takes a number from 0 to 10";
      (word == "--quality" ? options->quality : options->complexity) = static_cast<int>(value);
    } else if (word == "--chunk") {
      if (!number(1, INT32_MAX, &value)) return "--chunk takes a positive number of bytes";
      options->chunk = value;
    } else if (word == "--vbr") {
      options->vbr = 1;
    } else if (word == "--vad") {
      options->vad = 1;
    } else if (word == "--dtx") {
      options->dtx = 1;
    } else if (word.size() > 1 && word[0] == '-') {
      return "unknown option " + word;
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 2) return "encode takes an input WAV and an output file";
  options->input = files[0];
  options->output = files[1];
  return "";
}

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

std::string FormatText(long rate, int width, int channels) {
  return std::to_string(rate) + " Hz, " + std::to_string(width) + "-bit, " + std::to_string(channels) +
         (channels == 1 ? " channel" : " channels");
}

// Why the module refused to save: a format beyond its limits, with the format it suggests
// instead (GetSuggestedSampleType leaves a field 0 where it suggests no change), or else the
// operating system's reason why the output cannot be created.
std::string WhySaveRefused(const FilterModule& module, const std::string& output, long rate, int width,
                           int channels) {
  const std::string asked = FormatText(rate, width, channels);
  if (auto* suggest = module.Find<decltype(GetSuggestedSampleType)>("GetSuggestedSampleType")) {
    LONG betterRate = static_cast<LONG>(rate);
    WORD betterWidth = static_cast<WORD>(width), betterChannels = static_cast<WORD>(channels);
    suggest(&betterRate, &betterWidth, &betterChannels);
    if (betterRate != 0 || betterWidth != 0 || betterChannels != 0)
      return "the module cannot save " + asked +
             ": it takes 6000 to 48000 Hz, 1 or 2 channels, 8/16/24/32-bit; it suggests " +
             FormatText(betterRate != 0 ? betterRate : rate, betterWidth != 0 ? betterWidth : width,
                        betterChannels != 0 ? betterChannels : channels);
  }
  const std::string why = WhyUncreatable(output);
  if (!why.empty()) return "cannot create " + output + ": " + why;
  return "the module refused to save " + output + " as " + asked;
}

}  // namespace

int RunEncode(const FilterModule& module, const Arguments& arguments) {
  const Command& command = *FindCommand("encode");
  EncodeOptions options;
  const std::string problem = ParseArguments(arguments, &options);
  if (!problem.empty()) return UsageError(command, problem);

  auto* open = REQUIRE_ENTRY(module, OpenFilterOutput);
  if (open == nullptr) return kExitRefused;
  auto* write = REQUIRE_ENTRY(module, WriteFilterOutput);
  if (write == nullptr) return kExitRefused;
  auto* close = REQUIRE_ENTRY(module, CloseFilterOutput);
  if (close == nullptr) return kExitRefused;

  if (IsSameFile(options.input, options.output))
    return Fail(kExitRefused, options.output + " is the input file itself; it is not written over");
  SF_INFO info{};
  SNDFILE* input = sf_open(options.input.c_str(), SFM_READ, &info);
  if (input == nullptr) {
    const std::string why = WhyUnreadable(options.input);
    return Fail(kExitRefused, "cannot read " + options.input + ": " +
                                  (why.empty() ? std::string("not a sound file libsndfile reads (") +
                                                     sf_strerror(nullptr) + ")"
                                               : why));
  }
  const int width = HostWidth(info.format);
  const int64_t sampleFrameBytes = static_cast<int64_t>(info.channels) * (width / 8);
  const int64_t totalBytes = info.frames * sampleFrameBytes;

  const OptionsWord word =
      PackOptions(options.quality, options.complexity, options.vbr, options.vad, options.dtx);
  LONG chunkSize = 0;
  const OutputGuard output(options.output);
  HGLOBAL session = open(options.output.c_str(), info.samplerate, static_cast<DWORD>(width),
                         static_cast<DWORD>(info.channels),
                         static_cast<LONG>(totalBytes > INT32_MAX ? INT32_MAX : totalBytes),
                         &chunkSize, word);
  if (session == nullptr) {
    sf_close(input);
    return Fail(kExitRefused, WhySaveRefused(module, options.output, info.samplerate, width, info.channels));
  }
  const long long block = options.chunk > 0 ? options.chunk : chunkSize;
  if (block <= 0) {
    close(session);
    sf_close(input);
    return Fail(kExitRefused, "the module asked for a chunk size of " + std::to_string(chunkSize) +
                                  output.Discard());
  }

  // Whole sample frames are read from the file; blocks are cut from the bytes as they come,
  // so only about one block and one read stay in memory.
  const sf_count_t framesPerRead =
      std::max<sf_count_t>(1, std::min<long long>(block, 1 << 16) / sampleFrameBytes + 1);
  HostSampleReader reader(input, info.channels, width);
  std::vector<unsigned char> pending;
  size_t start = 0;  // the first byte of pending not yet written
  Progress progress("encoding", totalBytes);
  int64_t done = 0;
  bool failed = false;
  bool atEnd = false;
  while (!failed) {
    if (!atEnd && static_cast<long long>(pending.size() - start) < block) {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
      while (!atEnd && static_cast<long long>(pending.size()) < block)
        atEnd = reader.Append(framesPerRead, &pending) == 0;
    }
    if (start == pending.size()) break;
    const size_t length = std::min<size_t>(pending.size() - start, static_cast<size_t>(block));
    failed = write(session, pending.data() + start, static_cast<LONG>(length)) != length;
    start += length;
    done += static_cast<int64_t>(length);
    progress.Update(done);
  }
  close(session);
  sf_close(input);
  if (failed)
    return Fail(kExitRefused, "the module could not write " + options.output +
                                  " (a full disk, or a device that fails)" + output.Discard());
  return kExitOk;
}
