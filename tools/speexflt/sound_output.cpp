#include "sound_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "format/stream_layout.h"
#include "sound_formats.h"

const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> formats = {
      // A plain RIFF WAVE counts its sizes in 32 bits; past that, RF64 counts them in 64.
      {"wav", "WAV, 32-bit float (RF64 once it passes 4 GiB)", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false,
       SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
      {"rf64", "RF64, 32-bit float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false},
      {"w64", "Wave64, 32-bit float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
      {"caf", "Core Audio Format, 32-bit float", SF_FORMAT_CAF | SF_FORMAT_FLOAT, false},
      {"aiff aif aifc", "AIFF-C, 32-bit float (at most 4 GiB)", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false, 0, true},
      {"flac", "FLAC, 24-bit integer, or 16 (it has no float)", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
      // What sox and ffmpeg take as f32: full scale is 1.0.
      {"f32", "raw 32-bit float, little-endian, no header, full scale 1.0, as sox\n"
              "and ffmpeg take f32 (-t f32, -f f32le)",
       SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE, true},
      {"raw", "raw, little-endian, no header: the module's own 32-bit floats, on\n"
              "its scale (full scale +/-32768), exactly as it delivers them", 0, true},
  };
  return formats;
}

int FormatAtBits(const OutputFormat& format, int bits) {
  const int major = format.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK);
  const int subtype = format.format & SF_FORMAT_SUBMASK;
  switch (bits) {
    case 16:
    case 24:
      if (subtype == SF_FORMAT_FLOAT && (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) return 0;
      // The module's own floats become integers of that width, which have no other scale.
      return (format.format == 0 ? SF_FORMAT_RAW | SF_ENDIAN_LITTLE : major) |
             (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    case 32:
      return subtype == SF_FORMAT_PCM_24 ? 0 : format.format;
    default:
      return 0;
  }
}

bool TakesBits(const OutputFormat& format, int bits) {
  return FormatAtBits(format, bits) != 0 || (format.format == 0 && bits == 32);
}

const OutputFormat* FindOutputFormat(const std::string& extension) {
  const std::string wanted = Lowercase(extension);
  for (const OutputFormat& format : OutputFormats()) {
    const std::string list = std::string(" ") + format.extensions + " ";
    if (!wanted.empty() && list.find(" " + wanted + " ") != std::string::npos) return &format;
  }
  return nullptr;
}

bool CanWrite(const OutputFormat& format) {
  if (format.format == 0) return true;
  // sf_format_check knows every format of libsndfile's headers, also those a build leaves out.
  if (!HasMajorFormat(format.format & SF_FORMAT_TYPEMASK)) return false;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 2;
  info.format = format.format;
  return sf_format_check(&info) != 0;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string FormatTitle(const OutputFormat& format) {
  return std::string(format.name).substr(0, std::strcspn(format.name, ","));
}

std::string DottedExtensions(const OutputFormat& format) {
  std::string dotted = ".";
  for (const char* c = format.extensions; *c != '\0'; ++c) dotted += *c == ' ' ? std::string(" .") : std::string(1, *c);
  return dotted;
}

std::string KnownExtensions(bool streamingOnly) {
  std::string list;
  for (const OutputFormat& format : OutputFormats()) {
    if (!CanWrite(format) || (streamingOnly && !format.streams)) continue;
    list += (list.empty() ? "" : " ") + DottedExtensions(format);
  }
  return list;
}

int64_t ExpectedDecodeBytes(uint32_t reported, int64_t estimate) {
  const double wraps = std::floor((static_cast<double>(estimate) - static_cast<double>(reported)) / 4294967296.0 + 0.5);
  return static_cast<int64_t>(reported) + (wraps > 0 ? static_cast<int64_t>(wraps) << 32 : 0);
}

namespace {

// The bytes that a file's samples take for `bytes` of the module's (4 bytes a sample).
int64_t FileSampleBytes(int bits, int64_t bytes) { return bytes / 32 * bits + bytes % 32 * bits / 32; }

}  // namespace

int FileFormatFor(const OutputFormat& format, int bits, int64_t expectedBytes) {
  // A decode delivers the codec's delay and the last frame's padding beyond the size reported.
  constexpr int64_t kMargin = int64_t{64} << 20;
  const int own = FormatAtBits(format, bits);
  if (format.large != 0 && FileSampleBytes(bits, expectedBytes) > kSmallContainerBytes - kMargin)
    return (format.large & ~SF_FORMAT_SUBMASK) | (own & SF_FORMAT_SUBMASK);
  return own;
}

bool Holds(int fileFormat, const OutputFormat& format, int bits, int64_t bytes) {
  const bool small = format.small || (format.large != 0 && (fileFormat & SF_FORMAT_TYPEMASK) !=
                                                               (format.large & SF_FORMAT_TYPEMASK));
  return !small || FileSampleBytes(bits, bytes) <= kSmallContainerBytes;
}

namespace {

int IntegerBits(int fileFormat) {
  switch (fileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

}  // namespace

bool SampleWriter::Open(const std::string& path, const OutputFormat& format, int bits, int rate, int channels,
                        int64_t expectedBytes) {
  format_ = &format;
  bits_ = bits;
  fileFormat_ = FileFormatFor(format, bits, expectedBytes);
  channels_ = channels;
  integerBits_ = IntegerBits(fileFormat_);
  const bool toStdout = IsStandardStream(path);
  errno = 0;
  if (fileFormat_ == 0) {
    if (toStdout) UseBinaryMode(stdout);
    raw_ = toStdout ? stdout : OpenFile(path, "wb");
    rawIsStdout_ = toStdout;
    return opened_ = Succeeded(raw_ != nullptr);
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = fileFormat_;
  if (toStdout) {
    std::fflush(stdout);
    UseBinaryMode(stdout);
    sound_.reset(sf_open_fd(fileno(stdout), SFM_WRITE, &info, SF_FALSE));
  } else {
    sound_ = OpenSoundFile(path, SFM_WRITE, &info);
  }
  // No PEAK chunk: it holds the time of writing, and one decode should give one file.
  if (sound_ != nullptr) sf_command(sound_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // RF64 in place of WAV: closed as a RIFF WAVE when it stays below the limit after all.
  if (sound_ != nullptr && (fileFormat_ & SF_FORMAT_TYPEMASK) != (format.format & SF_FORMAT_TYPEMASK))
    sf_command(sound_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return opened_ = Succeeded(sound_ != nullptr);
}

bool SampleWriter::Write(const uint8_t* bytes, size_t count) {
  errno = 0;
  if (!Holds(fileFormat_, *format_, bits_, written_ + static_cast<int64_t>(count))) {
    if (error_.empty())
      error_ = std::string("the format holds at most 4 GiB of samples, and the module delivers more than "
                           "its size said; write one with 64-bit sizes: .rf64, .w64 or .caf");
    return false;
  }
  written_ += static_cast<int64_t>(count);
  if (raw_ != nullptr) return Succeeded(std::fwrite(bytes, 1, count, raw_) == count);
  const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
  if (!pending_.empty()) {  // complete the frame that the last portion began
    const size_t take = std::min(count, frameBytes - pending_.size());
    pending_.insert(pending_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (pending_.size() < frameBytes) return true;
    if (!WriteFrames(pending_.data(), 1)) return false;
    pending_.clear();
  }
  const size_t frames = count / frameBytes;
  if (frames > 0 && !WriteFrames(bytes, frames)) return false;
  pending_.assign(bytes + frames * frameBytes, bytes + count);
  return true;
}

bool SampleWriter::WriteFrames(const uint8_t* bytes, size_t frames) {
  const size_t count = frames * static_cast<size_t>(channels_);
  floats_.resize(count);
  std::memcpy(floats_.data(), bytes, count * sizeof(float));  // little-endian floats, as delivered
  sf_count_t written = 0;
  if (integerBits_ == 0) {
    for (float& sample : floats_) sample /= speexflt::kFullScale;  // the module's full scale, a power of two: exact
    written = sf_write_float(sound_.get(), floats_.data(), static_cast<sf_count_t>(count));
  } else {
    // The module's step of 1 is the 16-bit step: a wider integer keeps 8 or 16 more bits of the
    // fraction. libsndfile takes integers at the top of 32 bits and drops the low bits; the
    // rounding to the format's step and the clipping at full scale are done here.
    const double scale = std::ldexp(1.0, integerBits_ - 16);
    const double top = std::ldexp(1.0, integerBits_ - 1);
    integers_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      double value = std::nearbyint(static_cast<double>(floats_[i]) * scale);
      if (!(value == value)) value = 0;  // NaN
      value = std::min(std::max(value, -top), top - 1);
      integers_[i] = static_cast<int>(static_cast<int64_t>(value) * (int64_t{1} << (32 - integerBits_)));
    }
    written = sf_write_int(sound_.get(), integers_.data(), static_cast<sf_count_t>(count));
  }
  return Succeeded(written == static_cast<sf_count_t>(count), sound_.get());
}

bool SampleWriter::Close() {
  errno = 0;
  bool ok = true;
  if (raw_ != nullptr) ok = rawIsStdout_ ? std::fflush(raw_) == 0 : std::fclose(raw_) == 0;
  if (sound_ != nullptr) ok = sf_close(sound_.release()) == 0;
  raw_ = nullptr;
  return Succeeded(ok);
}

// Keeps the reason for the first failure: errno as the failed call left it (cleared before each
// call), else libsndfile's own words, else EIO.
bool SampleWriter::Succeeded(bool ok, SNDFILE* file) {
  if (ok || !error_.empty()) return ok;
  if (errno != 0)
    error_ = std::strerror(errno);
  else if (sf_error(file) != SF_ERR_NO_ERROR)
    error_ = sf_strerror(file);
  else
    error_ = std::strerror(EIO);
  // libsndfile's system errors on Windows end with a line end, and the error is one line.
  while (!error_.empty() && (error_.back() == '\n' || error_.back() == '\r' || error_.back() == ' ')) error_.pop_back();
  return ok;
}
