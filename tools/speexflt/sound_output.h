// Where decode puts the samples it reads through the module: a sound file in the format that the
// output's extension names, written by libsndfile, or raw floats exactly as delivered.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"

// The most sample bytes that a container with 32-bit sizes holds: its RIFF or FORM size counts
// the whole file less 8 bytes, and its header takes far less than the 64 KiB left over.
constexpr int64_t kSmallContainerBytes = int64_t{0xFFFFFFFF} - 0x10000;

// One output format. Samples are written in 32-bit float where the format has it, else in its
// widest integer, rounded to the nearest step and clipped at full scale; --bits 16 or 24 asks for
// integers of that width instead.
struct OutputFormat {
  const char* extensions;  // without dots, the first one the usual
  const char* name;        // what the help calls it
  int format;              // libsndfile's major format and subtype; 0 for the module's own floats
  bool streams;            // can go down a pipe: its header is whole before the samples
  // The format with 64-bit sizes that takes its place when the samples may pass
  // kSmallContainerBytes (0: the format's own sizes are wide enough, or it has none)...
  int large = 0;
  // ... or, without one, whether its sizes are 32-bit, so that it holds no more than that.
  bool small = false;
};

const std::vector<OutputFormat>& OutputFormats();
// The sample widths of --bits; the first is the default.
constexpr int kOutputBits[] = {32, 16, 24};
// libsndfile's format of `format` at `bits` (16, 24: integers; 32: its default), or 0 when the
// format holds no samples of that width: FLAC has no float, raw 32-bit float at full scale 1.0 no
// integers. For the module's own floats, 0 at 32 bits too.
int FormatAtBits(const OutputFormat& format, int bits);
// Whether a format takes samples of that width (FormatAtBits gives a format, or none is needed).
bool TakesBits(const OutputFormat& format, int bits);
// The format of an extension (any case, no dot); nullptr when there is none.
const OutputFormat* FindOutputFormat(const std::string& extension);
// Whether the libsndfile linked in writes it (a build may leave out FLAC). Only those are in the
// help and the lists of extensions.
bool CanWrite(const OutputFormat& format);
// "WAV" for "folder/name.WAV", as the user spelt it; "" for a name without an extension.
std::string ExtensionOf(const std::string& path);
// The text with its ASCII letters in lower case, as extensions are compared: "wav" for "WAV".
std::string Lowercase(std::string text);
// The format's name alone, "AIFF-C" for "AIFF-C, 32-bit float (...)".
std::string FormatTitle(const OutputFormat& format);
// The format's extensions with their dots, ".aiff .aif .aifc".
std::string DottedExtensions(const OutputFormat& format);
// Every extension that decode writes in this build, ".wav .rf64 ..."; with `streamingOnly`
// those that can go down a pipe.
std::string KnownExtensions(bool streamingOnly);

// The bytes that a decode will deliver, as far as they can be known before it starts. The
// module's size is 32 bits wide: past 4 GiB it is the true size less a multiple of 4 GiB. An
// estimate of the size (what the file's granule positions count) tells which multiple, as it is
// off by far less than 4 GiB.
int64_t ExpectedDecodeBytes(uint32_t reported, int64_t estimate);

// What libsndfile is asked to write for `format` at `bits` when about `expectedBytes` of the
// module's samples (4 bytes each) are coming: its large form once the file's samples come near
// the 32-bit limit (the estimate may be short by a frame or two), closed by libsndfile in the
// small one if it stays below; else the format itself. 0 for the module's own floats.
int FileFormatFor(const OutputFormat& format, int bits, int64_t expectedBytes);
// Whether a file written as `fileFormat` can hold `bytes` of the module's samples at `bits`.
bool Holds(int fileFormat, const OutputFormat& format, int bits, int64_t bytes);

// Takes the module's float bytes as delivered, in any portions, and writes them to the output.
// Failures leave the operating system's (or libsndfile's) reason in error().
class SampleWriter {
 public:
  SampleWriter() = default;
  ~SampleWriter() { Close(); }
  SampleWriter(const SampleWriter&) = delete;
  SampleWriter& operator=(const SampleWriter&) = delete;

  // `path` "-" is standard output. `bits` one that the format takes; `expectedBytes` as for
  // FileFormatFor.
  bool Open(const std::string& path, const OutputFormat& format, int bits, int rate, int channels,
            int64_t expectedBytes);
  // A float or a sample frame split between portions is completed by the next. Refuses, with
  // nothing written, what would take a small container past its limit.
  bool Write(const uint8_t* bytes, size_t count);
  bool Close();

  const std::string& error() const { return error_; }
  // Whether Open ever succeeded, so that there is a file the run wrote to.
  bool opened() const { return opened_; }
  // The libsndfile format chosen (0 for raw floats).
  int fileFormat() const { return fileFormat_; }

 private:
  bool WriteFrames(const uint8_t* bytes, size_t frames);
  bool Succeeded(bool ok, SNDFILE* file = nullptr);

  const OutputFormat* format_ = nullptr;
  int bits_ = 32;
  int fileFormat_ = 0;
  std::FILE* raw_ = nullptr;
  bool rawIsStdout_ = false;
  SoundFile sound_;
  int channels_ = 1;
  int integerBits_ = 0;
  int64_t written_ = 0;  // the module's bytes taken so far
  std::vector<uint8_t> pending_;  // the start of a sample frame that the next portion completes
  std::vector<float> floats_;
  std::vector<int> integers_;
  std::string error_;
  bool opened_ = false;
};
