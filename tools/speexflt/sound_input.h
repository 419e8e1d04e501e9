// Where encode's samples come from, handed over in the host's own sample formats: a sound file
// that libsndfile reads (by name, or from standard input), raw samples of a rate, channel count
// and width that the user gives, or an Ogg Speex file, which the module itself reads.
//
// libsndfile's PCM of 8, 16 or 24 bits goes to the module as raw little-endian bytes of that width
// (8-bit unsigned, as in WAV); anything else as 32-bit floats on the 16-bit scale (the file's
// +-1.0 times 32768). An Ogg Speex file gives the module's own floats, which are that already.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "filter_module.h"
#include "format/stream_layout.h"
#include "input_file.h"

// What the user says of a raw input, which has no header to say it: announced by --rate.
struct RawInputFormat {
  int rate = 0;      // 0: the input is no raw one
  int channels = 1;
  int bits = 32;     // 16, 24 (little-endian integers) or 32 (floats)
};

class SoundInput {
 public:
  SoundInput();
  ~SoundInput();
  SoundInput(const SoundInput&) = delete;
  SoundInput& operator=(const SoundInput&) = delete;

  // Opens IN ("-" is standard input); 0 (kExitOk), or the exit code after a one-line error.
  int Open(const FilterModule& module, const std::string& in, const RawInputFormat& raw);

  // Appends up to `frames` sample frames as host samples; returns how many (0 at the end).
  int64_t Append(int64_t frames, std::vector<unsigned char>* bytes);
  // Ends the reading: the file is closed (a pipe is left as it is).
  void Close();

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  // The host sample width its samples go to the module in.
  int width() const { return width_; }
  int64_t sampleFrameBytes() const { return int64_t{channels_} * (width_ / 8); }
  // The sample frames it holds as far as known before reading, or 0 (a pipe may not know).
  int64_t expectedFrames() const { return expectedFrames_; }
  // Whether it is a pipe, which nothing can read twice.
  bool fromPipe() const { return fromPipe_; }
  // After the end: why samples that the input went on with could not be read ("" when none did).
  const std::string& unreadRest() const { return unreadRest_; }

 private:
  int OpenSpeex(const FilterModule& module, const std::string& in);
  int OpenRaw(const std::string& in, const RawInputFormat& raw);
  int OpenSoundFile(const std::string& in);
  // The rate, channels, width and length of what libsndfile opened.
  void TakeFileFormat();
  sf_count_t ReadFrames(sf_count_t frames, unsigned char* out);
  bool ReadOn();

  std::string name_;  // "standard input" or IN
  SoundFile file_;    // libsndfile's, or
  std::unique_ptr<InputFile> speex_;  // the module's input session
  decltype(&ReadFilterInput) read_ = nullptr;
  SF_INFO info_{};
  int rate_ = 0;
  int channels_ = 0;
  int width_ = 0;
  float floatScale_ = speexflt::kFullScale;  // what a float of the file is multiplied by for the module
  int64_t expectedFrames_ = 0;
  int64_t framesRead_ = 0;
  bool fromPipe_ = false;
  bool readOnTried_ = false;
  std::string unreadRest_;
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::vector<float> floats_;
  struct PipeRest;  // the rest of a pipe past its header's length, for libsndfile to read
  std::unique_ptr<PipeRest> rest_;
};
