// An interrupted encode or decode is a failed run: SIGINT, SIGTERM or SIGHUP while it writes
// leaves OUT as it was (no file where there was none, the earlier file's bytes where there was
// one) and removes the temporary file it was writing, and the driver ends by that signal, so that
// a shell reports 130, 143 or 129. A signal that the driver was started to ignore stays ignored.
// Each case waits until the run has begun to write its temporary file, then signals it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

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

bool BeginsWith(const Bytes& bytes, const std::string& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Whether a file the driver holds open in `folder` begins with `prefix`: the module writes a save
// beside the name it is given, nameless until the save is whole, so it is read through the
// driver's descriptor of it.
bool HoldsOpenFileBeginningWith(pid_t pid, const std::string& folder, const std::string& prefix) {
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::istringstream listing(RunCommand("ls " + ShellQuote(descriptors) + " 2>/dev/null").output);
  for (std::string number; std::getline(listing, number);) {
    char target[4096];
    const ssize_t length = readlink((descriptors + "/" + number).c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, static_cast<size_t>(length)).rfind(folder + "/", 0) != 0) continue;
    if (BeginsWith(ReadFileBytes(descriptors + "/" + number), prefix)) return true;
  }
  return false;
}

// Waits until `path`, or the save the module writes beside it, holds `prefix` (the run has begun
// to write); false if the driver ended first or a minute passed.
bool WaitUntilWriting(pid_t pid, const std::string& path, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const std::string folder = path.substr(0, path.rfind('/'));
  while (std::chrono::steady_clock::now() < deadline) {
    const Bytes bytes = access(path.c_str(), F_OK) == 0 ? ReadFileBytes(path) : Bytes{};
    if (BeginsWith(bytes, prefix) || HoldsOpenFileBeginningWith(pid, folder, prefix)) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

struct InterruptCase {
  std::string name;
  bool encode;          // encode from a pipe that stalls, or decode of a long file in 1-byte calls
  int signal;
  bool outputExisted;   // a file by the output's name was there before the run
  bool ignored;         // the driver was started with the signals ignored
};
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

// Encode and decode, onto a new and an existing OUT, by each signal; and a run that ignores them.
std::vector<InterruptCase> InterruptCases() {
  std::vector<InterruptCase> cases;
  for (const bool encode : {true, false})
    for (const auto& [signal, how] : {std::pair{SIGINT, "Interrupted"}, {SIGTERM, "Terminated"}, {SIGHUP, "HungUp"}})
      for (const bool existed : {false, true})
        cases.push_back({std::string(encode ? "Encode" : "Decode") + how + (existed ? "OntoAnExistingFile" : ""),
                         encode, signal, existed, false});
  cases.push_back({"EncodeIgnoringInterrupts", true, SIGINT, false, true});
  cases.push_back({"DecodeIgnoringInterruptsOntoAnExistingFile", false, SIGTERM, true, true});
  return cases;
}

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

TEST_P(DriverInterrupt, LeavesTheOutputAsItWasAndEndsByTheSignal) {
  const InterruptCase& c = GetParam();
  const std::string out = dir_->File(c.encode ? "out.spx" : "out.wav");
  const Bytes kept = Text("a file the user keeps");
  if (c.outputExisted) {
    WriteFileBytes(out, kept);
    chmod(out.c_str(), 0600);  // a private file: its partial successor is no less private
  }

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
  // The run writes beside OUT, under a name that says what the file is.
  const std::string partial = out + ".speexflt-partial-" + std::to_string(pid);
  const bool writing = WaitUntilWriting(pid, partial, c.encode ? "OggS" : "RIFF");
  if (writing) {
    EXPECT_EQ(ReadFileBytes(out), c.outputExisted ? kept : Bytes{}) << "OUT is untouched while the run writes";
    struct stat info;
    if (c.outputExisted && stat(partial.c_str(), &info) == 0) {
      EXPECT_EQ(info.st_mode & 0777, 0600u) << "the temporary file has OUT's permissions";
    }
    kill(pid, c.signal);
  }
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
    const Bytes saved = ReadFileBytes(out);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + std::min<size_t>(4, saved.size())), c.encode ? "OggS" : "RIFF")
        << "a run that ignores the signal saves its output";
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.outputExisted) << "no output where there was none";
    if (c.outputExisted) {
      EXPECT_EQ(ReadFileBytes(out), kept) << "the file that was there is as it was";
    }
  }
  EXPECT_NE(access(partial.c_str(), F_OK), 0) << "the temporary file is removed";
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, DriverInterrupt, ::testing::ValuesIn(InterruptCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
