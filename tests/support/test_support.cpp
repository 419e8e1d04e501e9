/*
 * Runs shell commands for the tests and captures what they print, and makes the folders, bytes,
 * signals and WAV files they work on. RunCommand is the centre: TempDir's clean-up and HaveProgram
 * go through it, and ShellQuote keeps each path one word on the way. Failures show in different
 * ways: TempDir's constructor and WriteWav16 throw, RunCommand leaves the exit code at -1, and
 * reading a file that cannot be opened gives no bytes.
 */
#include "test_support.h"

#include <dirent.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the names would land in the root folder.
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = TempBase() + "/speexflt-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// Folders inside that a test made read-only must not keep their contents from going.
TempDir::~TempDir() { RunCommand("chmod -R u+rwx " + ShellQuote(path_) + "; rm -rf " + ShellQuote(path_)); }

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  // Within single quotes only the quote itself needs care: it closes the string, adds an escaped
  // quote and opens it again, so it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CommandResult RunCommand(const std::string& commandLine) {
  std::string outName = TempBase() + "/speexflt-out-XXXXXX", errName = TempBase() + "/speexflt-err-XXXXXX";
  std::vector<char> outPath(outName.begin(), outName.end()), errPath(errName.begin(), errName.end());
  outPath.push_back('\0');
  errPath.push_back('\0');
  int outFd = mkstemp(outPath.data());
  int errFd = mkstemp(errPath.data());
  CommandResult result;
  // Only the names are needed from here on, as the shell opens the files itself.
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  if (outFd < 0 || errFd < 0) {
    if (outFd >= 0) unlink(outPath.data());
    if (errFd >= 0) unlink(errPath.data());
    return result;
  }
  // The parentheses make the redirections cover the whole line, both halves of "a; b" included.
  // With /dev/null as input, a program that reads stdin meets its end instead of waiting.
  const std::string full = "(" + commandLine + ") </dev/null >" + ShellQuote(outPath.data()) + " 2>" +
                           ShellQuote(errPath.data());
  const int status = std::system(full.c_str());
  if (status != -1) {
    // A status of 2 stays 2; a shell ended by signal 9 gives 137.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  }
  result.output = ReadAll(outPath.data());
  result.errors = ReadAll(errPath.data());
  unlink(outPath.data());
  unlink(errPath.data());
  return result;
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name)).exitCode == 0;
}

std::string DriverPath() { return SPEEXFLT_DRIVER_PATH; }
std::string ModulePath() { return SPEEXFLT_MODULE_PATH; }
std::string DriverCommand() {
  return ShellQuote(DriverPath()) + " --module " + ShellQuote(ModulePath()) + " ";
}

Bytes ReadFileBytes(const std::string& path) {
  const std::string all = ReadAll(path);
  return Bytes(all.begin(), all.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int16_t> SpeechLikeSignal(int rate, int channels, int framesPerChannel, int seed) {
  std::vector<int16_t> samples(static_cast<size_t>(framesPerChannel) * channels);
  const double kPi = 3.14159265358979323846;
  const double base = 110.0 + 20.0 * (seed % 7);
  double phase = 0.0;
  for (int i = 0; i < framesPerChannel; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = base * (1.0 + 0.05 * std::sin(2 * kPi * 3.0 * t));
    // The phase is summed step by step because the pitch changes with the vibrato; this keeps the
    // wave continuous.
    phase += 2 * kPi * pitch / rate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * kPi * 2.5 * t + seed);
    double value = 0.0;
    for (int harmonic = 1; harmonic <= 8; ++harmonic)
      value += std::sin(harmonic * phase) / harmonic;
    value *= 9000.0 * envelope;
    for (int c = 0; c < channels; ++c) {
      // The second channel adds a 440 Hz tone, so the two channels differ.
      const double scaled = c == 0 ? value : value * 0.6 + 2000.0 * std::sin(2 * kPi * 440.0 * t);
      // The eight harmonics sum to less than 2.72, so the first channel stays below 24500 and the
      // clamp is only a guard.
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, scaled))));
    }
  }
  return samples;
}

void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

int OpenDescriptorCount() {
  int count = 0;
  // The count takes in "." and ".." and the descriptor that opendir itself holds. These extras are
  // the same in each call, so compare two counts rather than rely on one.
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}
