// Shared helpers for the tests: temporary folders, running peers and the driver, byte helpers,
// and test signals written as WAV files through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;  // the process's exit status; 128 + signal when it was killed
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs a shell command line; stdout and stderr are captured separately.
CommandResult RunCommand(const std::string& commandLine);
// Quotes a word for the shell.
std::string ShellQuote(const std::string& word);
// true when the program is on PATH.
bool HaveProgram(const std::string& name);

// The driver and the module of this build (paths given by CMake).
std::string DriverPath();
std::string ModulePath();
// "DRIVER --module MODULE " ready for the command's words.
std::string DriverCommand();

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Little-endian helpers for building packets in tests.
Bytes Le32(uint32_t value);
Bytes Text(const std::string& text);
Bytes Concat(std::initializer_list<Bytes> parts);

// A speech-like test signal: a few harmonics with a slow vibrato and an amplitude envelope,
// deterministic for a given seed. Interleaved when stereo; full scale +-32767.
std::vector<int16_t> SpeechLikeSignal(int rate, int channels, int framesPerChannel, int seed = 1);
// Writes 16-bit PCM WAV.
void WriteWav16(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

// True in the sanitizer builds, where valgrind cannot run the programs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Number of file descriptors this process has open (to prove that nothing leaks a handle).
int OpenDescriptorCount();
