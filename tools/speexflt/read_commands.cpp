// info and decode: open a file through the module, ask it about the file, read it out.
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "progress.h"

namespace {

// Holds an input handle for one command and closes it however the command ends.
class InputFile {
 public:
  explicit InputFile(const FilterModule& module) : module_(module) {}
  ~InputFile() {
    if (handle_ != nullptr && close_ != nullptr) close_(handle_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens through the module, as the editor does; false after a one-line error.
  bool Open(const std::string& path, int* exitCode) {
    auto* open = REQUIRE_ENTRY(module_, OpenFilterInput);
    close_ = REQUIRE_ENTRY(module_, CloseFilterInput);
    if (open == nullptr || close_ == nullptr) {
      *exitCode = kExitRefused;
      return false;
    }
    handle_ = open(path.c_str(), &rate, &bits, &channels, 0, &chunk);
    if (handle_ == nullptr) {
      const std::string why = WhyUnreadable(path);
      *exitCode = Fail(kExitRefused, "cannot open " + path + ": " +
                                         (why.empty() ? "not an Ogg Speex file that the module reads" : why));
      return false;
    }
    return true;
  }
  HGLOBAL handle() const { return handle_; }

  LONG rate = 0;
  WORD bits = 0;
  WORD channels = 0;
  LONG chunk = 0;

 private:
  const FilterModule& module_;
  decltype(&CloseFilterInput) close_ = nullptr;
  HGLOBAL handle_ = nullptr;
};

// Where decoded floats go: a 32-bit float WAV through libsndfile (on the usual +-1.0 scale), or
// the raw bytes exactly as delivered. Failures leave the operating system's reason in error().
class FloatSink {
 public:
  ~FloatSink() { Close(); }

  bool Open(const std::string& path, int rate, int channels) {
    const bool wav = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".wav") == 0;
    channels_ = channels;
    errno = 0;
    if (!wav) {
      raw_ = std::fopen(path.c_str(), "wb");
      return opened_ = Succeeded(raw_ != nullptr);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    wav_ = sf_open(path.c_str(), SFM_WRITE, &info);
    return opened_ = Succeeded(wav_ != nullptr);
  }

  // Takes the next delivered bytes; a float split between requests is completed by the next.
  bool Write(const uint8_t* bytes, size_t count) {
    errno = 0;
    if (raw_ != nullptr) return Succeeded(std::fwrite(bytes, 1, count, raw_) == count);
    pending_.insert(pending_.end(), bytes, bytes + count);
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
    const size_t whole = pending_.size() / frameBytes * frameBytes;
    std::vector<float> samples(whole / sizeof(float));
    std::memcpy(samples.data(), pending_.data(), whole);
    for (float& sample : samples) sample /= 32768.0f;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    return Succeeded(sf_write_float(wav_, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                     static_cast<sf_count_t>(samples.size()));
  }

  bool Close() {
    errno = 0;
    bool ok = true;
    if (raw_ != nullptr) ok = std::fclose(raw_) == 0;
    if (wav_ != nullptr) ok = sf_close(wav_) == 0;
    raw_ = nullptr;
    wav_ = nullptr;
    return Succeeded(ok);
  }

  const std::string& error() const { return error_; }
  // Whether Open ever succeeded, so that there is a file the run wrote to.
  bool opened() const { return opened_; }

 private:
  std::FILE* raw_ = nullptr;
  SNDFILE* wav_ = nullptr;
  int channels_ = 1;
  std::vector<uint8_t> pending_;
  std::string error_;
  bool opened_ = false;

  // Keeps the reason for the first failure, from errno as the failed call left it (cleared
  // before each call; EIO when a library failed without saying why).
  bool Succeeded(bool ok) {
    if (!ok && error_.empty()) error_ = std::strerror(errno != 0 ? errno : EIO);
    return ok;
  }
};

}  // namespace

int RunInfo(const FilterModule& module, const Arguments& arguments) {
  if (arguments.size() != 1) return UsageError(*FindCommand("info"), "info takes one file");
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  auto* options = REQUIRE_ENTRY(module, FilterOptions);
  auto* describe = REQUIRE_ENTRY(module, FilterOptionsString);
  if (fileSize == nullptr || options == nullptr || describe == nullptr) return kExitRefused;
  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(arguments[0], &exitCode)) return exitCode;

  const DWORD size = fileSize(input.handle());
  const DWORD word = options(input.handle());
  char text[512] = {};  // the module writes at most 108 bytes
  describe(input.handle(), text);
  text[sizeof text - 1] = '\0';
  std::printf("rate: %ld\nchannels: %u\nbits: %u\nbytes: %lu\noptions: 0x%08lX\ndescription:\n%s\n",
              static_cast<long>(input.rate), static_cast<unsigned>(input.channels),
              static_cast<unsigned>(input.bits), static_cast<unsigned long>(size),
              static_cast<unsigned long>(word), text);
  return kExitOk;
}

int RunDecode(const FilterModule& module, const Arguments& arguments) {
  const Command& command = *FindCommand("decode");
  std::vector<std::string> files;
  long long chunkOption = 0;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--chunk") {
      if (i + 1 >= arguments.size() || !ParseInteger(arguments[i + 1], &chunkOption) ||
          chunkOption < 1 || chunkOption > 0x7FFFFFFF)
        return UsageError(command, "--chunk needs a size from 1 to 2147483647 bytes");
      ++i;
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.size() != 2) return UsageError(command, "decode takes FILE and OUT");
  auto* read = REQUIRE_ENTRY(module, ReadFilterInput);
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  if (read == nullptr || fileSize == nullptr) return kExitRefused;
  if (IsSameFile(files[0], files[1]))
    return Fail(kExitRefused, files[1] + " is the input file itself; it is not written over");

  InputFile input(module);
  int exitCode = kExitOk;
  if (!input.Open(files[0], &exitCode)) return exitCode;
  const LONG chunk = chunkOption > 0 ? static_cast<LONG>(chunkOption) : input.chunk;
  if (chunk < 1) return Fail(kExitRefused, "the module reported no chunk size");

  const OutputGuard output(files[1]);
  FloatSink sink;
  // A failed run closes the output first, so that it can be removed.
  const auto failed = [&](const std::string& what) {
    sink.Close();
    const std::string fate = output.Discard();
    return Fail(kExitRefused, what + " " + files[1] + ": " + sink.error() + (sink.opened() ? fate : ""));
  };
  if (!sink.Open(files[1], input.rate, input.channels)) return failed("cannot create");
  std::vector<uint8_t> block(static_cast<size_t>(chunk));
  Progress progress("decoding", static_cast<int64_t>(fileSize(input.handle())));
  int64_t total = 0;
  for (;;) {
    const DWORD got = read(input.handle(), block.data(), chunk);
    if (got > 0 && !sink.Write(block.data(), got)) return failed("cannot write");
    total += got;
    progress.Update(total);
    if (got < static_cast<DWORD>(chunk)) break;  // the end of the audio, or a decoding failure
  }
  if (!sink.Close()) return failed("cannot write");
  return kExitOk;
}
