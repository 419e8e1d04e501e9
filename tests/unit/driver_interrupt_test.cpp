// An interrupted encode or decode is a failed run: SIGINT, SIGTERM or SIGHUP while it writes
// removes the output it created (but never a file that was there before), and the driver ends by
// that signal, so that a shell reports 130, 143 or 129. A signal that the driver was started to
// ignore stays ignored. Each case waits until the run has begun to write, then signals it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "save_fixtures.h"
#include "test_support.h"

namespace {

// Starts the driver with `words`, standard input from `input` (-1: /dev/null), its output and
// errors discarded, and the three signals as `ignoreInterrupt` says: a shell gives a foreground
// job their default actions, nohup and background jobs ignore them.
pid_t StartDriver(const std::vector<std::string>& words, int input, bool ignoreInterrupt) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, ignoreInterrupt ? SIG_IGN : SIG_DFL);
  const int null = open("/dev/null", O_RDWR);
  dup2(input >= 0 ? input : null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<std::string> all = {DriverPath(), "--module", ModulePath()};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits until `path` holds `prefix` (the run has begun to write it); false if the driver ended
// first or a minute passed.
bool WaitUntilWriting(pid_t pid, const std::string& path, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const Bytes bytes = access(path.c_str(), F_OK) == 0 ? ReadFileBytes(path) : Bytes{};
    if (bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin())) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

struct InterruptCase {
  const char* name;
  bool encode;          // encode from a pipe that stalls, or decode of a long file in 1-byte calls
  int signal;
  bool outputExisted;   // a file by the output's name was there before the run
  bool ignored;         // the driver was started with the signals ignored
};
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class DriverInterrupt : public ::testing::TestWithParam<InterruptCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Ten minutes of narrowband at the encoder's lightest: decode takes seconds in 1-byte calls.
    WriteHostWav(dir_->File("long.wav"), 8000, 1, 16, HostSamples(SpeechLikeSignal(8000, 1, 600 * 8000), 16));
    const CommandResult saved = RunCommand(DriverCommand() + "encode --quiet --quality 0 --complexity 0 " +
                                           ShellQuote(dir_->File("long.wav")) + " " + ShellQuote(dir_->File("long.spx")));
    ASSERT_EQ(saved.exitCode, 0) << saved.errors;
    WriteHostWav(dir_->File("short.wav"), 16000, 1, 16, HostSamples(SpeechLikeSignal(16000, 1, 4 * 16000), 16));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* DriverInterrupt::dir_ = nullptr;

TEST_P(DriverInterrupt, RemovesTheOutputItCreatedAndEndsByTheSignal) {
  const InterruptCase& c = GetParam();
  const std::string out = dir_->File(c.encode ? "out.spx" : "out.wav");
  const std::string kept = "a file the user keeps";
  if (c.outputExisted) WriteFileBytes(out, Text(kept));

  int feed[2] = {-1, -1};
  pid_t pid = -1;
  if (c.encode) {
    // The WAV's header and its first second, then nothing: the driver waits for the rest.
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);  // the driver keeps only its standard input
    pid = StartDriver({"encode", "-", out}, feed[0], c.ignored);
    close(feed[0]);
    const Bytes wav = ReadFileBytes(dir_->File("short.wav"));
    ASSERT_EQ(write(feed[1], wav.data(), 44 + 32000), 44 + 32000);
  } else {
    pid = StartDriver({"decode", dir_->File("long.spx"), out, "--chunk", "1"}, -1, c.ignored);
  }
  ASSERT_GT(pid, 0);
  const bool writing = WaitUntilWriting(pid, out, c.encode ? "OggS" : "RIFF");
  if (writing) kill(pid, c.signal);
  if (c.encode) {
    if (c.ignored) {  // the rest of the input, so that the save ends
      const Bytes wav = ReadFileBytes(dir_->File("short.wav"));
      EXPECT_GT(write(feed[1], wav.data() + 44 + 32000, wav.size() - 44 - 32000), 0);
    }
    close(feed[1]);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(writing) << "the run ended before it was interrupted";

  if (c.ignored) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(access(out.c_str(), F_OK), 0) << "a run that ignores the signal saves its output";
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.outputExisted)
        << (c.outputExisted ? "a file that was there is left in place" : "the partial output is removed");
  }
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverInterrupt,
    ::testing::Values(InterruptCase{"EncodeInterrupted", true, SIGINT, false, false},
                      InterruptCase{"EncodeTerminated", true, SIGTERM, false, false},
                      InterruptCase{"EncodeHungUp", true, SIGHUP, false, false},
                      InterruptCase{"EncodeOntoAnExistingFile", true, SIGTERM, true, false},
                      InterruptCase{"EncodeIgnoringInterrupts", true, SIGINT, false, true},
                      InterruptCase{"DecodeInterrupted", false, SIGINT, false, false},
                      InterruptCase{"DecodeTerminated", false, SIGTERM, false, false},
                      InterruptCase{"DecodeOntoAnExistingFile", false, SIGINT, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
