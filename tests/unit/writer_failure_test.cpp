// Saving onto a disk that fails: a full device or file system, a file-size limit, a stream that
// cannot start, and a disk that fails one page and then recovers. Every case must end with the close freeing
// everything.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "host/options_word.h"
#include "full_tmpfs.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "writer/output_session.h"

using namespace speexflt;

namespace {

struct FullDiskCase {
  const char* name;
  bool tmpfs;  // else /dev/full
  int milliseconds;
};
void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// A full disk fails a save before anything can be lost. A full file system fails the open,
// which finds no room for what the close would write; a device holds no room, and the first
// write call fails on the header pages, which go out with it. The driver exits with 1 either
// way.
TEST_P(FullDisk, TheOpenOrTheFirstWriteCallFailsAndTheDriverExitsWithOne) {
  const FullDiskCase& c = GetParam();
  std::unique_ptr<FullTmpfs> tmpfs;
  std::string path = "/dev/full", driverPath = "/dev/full";
  if (c.tmpfs) {
    tmpfs = std::make_unique<FullTmpfs>();
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why();
    path = tmpfs->File("module.spx");
    driverPath = tmpfs->File("driver.spx");
  }
  constexpr int kRate = 16000;
  const int sampleFrames = kRate * c.milliseconds / 1000;
  const Bytes host = HostSamples(SpeechLikeSignal(kRate, 1, sampleFrames), 16);

  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), kRate, 16, 1, 0, &chunk, kDefaultOptionsWord);
  if (c.tmpfs) {
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(FolderNames(tmpfs->File("")), std::vector<std::string>{}) << "the failed open leaves no file";
  } else {
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(WriteFilterOutput(session, host.data(), static_cast<LONG>(std::min<size_t>(host.size(), 16000))), 0u);
    CloseFilterOutput(session);
  }
  EXPECT_EQ(TakeCensus(), before);

  TempDir dir;
  WriteHostWav(dir.File("in.wav"), kRate, 1, 16, host);
  // The driver writes only names of Ogg Speex: /dev/full under one.
  if (!c.tmpfs) {
    driverPath = dir.File("full.spx");
    ASSERT_EQ(symlink("/dev/full", driverPath.c_str()), 0);
  }
  const CommandResult run =
      RunCommand(DriverCommand() + "encode " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(driverPath));
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  if (c.tmpfs) {
    EXPECT_EQ(FolderNames(tmpfs->File("")), std::vector<std::string>{}) << "the failed run removes the files it created";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(FullDiskCase{"DevFullTenthOfASecond", false, 100}, FullDiskCase{"DevFullOneSecond", false, 1000},
                      FullDiskCase{"DevFullOneMinute", false, 60000},
                      FullDiskCase{"FullTmpfsTenthOfASecond", true, 100},
                      FullDiskCase{"FullTmpfsOneSecond", true, 1000}, FullDiskCase{"FullTmpfsOneMinute", true, 60000}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the disk gives out: at the open, in the first write call or at a later one.
enum class Disk { kDevFull, kFullTmpfs, kFileSizeLimit };
enum class FirstFailure { kOpen, kFirstCall, kLaterCall };
struct FailingDiskCase {
  const char* name;
  Disk disk;
  size_t room;  // bytes the disk takes before it fails
  FirstFailure fails;
};
void PrintTo(const FailingDiskCase& c, std::ostream* out) { *out << c.name; }

// What a save of 20 s onto the path showed: whether it opened, and every write call's result.
struct FailedSave {
  bool opened = false;
  std::vector<DWORD> results;
};

// Runs the save in a child process, so that a file-size limit binds only that process.
FailedSave SaveInChild(const std::string& path, rlim_t fileSizeLimit) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (fileSizeLimit != RLIM_INFINITY) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    }
    const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 16000 * 20), 16);
    std::vector<DWORD> results;
    LONG chunk = 0;
    HGLOBAL session = OpenFilterOutput(path.c_str(), 16000, 16, 1, 0, &chunk, kDefaultOptionsWord);
    for (size_t offset = 0; session != nullptr && offset < host.size(); offset += 16000)
      results.push_back(WriteFilterOutput(session, host.data() + offset, 16000));
    CloseFilterOutput(session);
    const int64_t header[2] = {session != nullptr, static_cast<int64_t>(results.size())};
    bool sent = write(channel[1], header, sizeof header) == static_cast<ssize_t>(sizeof header);
    const ssize_t bytes = static_cast<ssize_t>(results.size() * sizeof(DWORD));
    sent = sent && write(channel[1], results.data(), static_cast<size_t>(bytes)) == bytes;
    _exit(sent ? 0 : 4);
  }
  close(channel[1]);
  FailedSave save;
  int64_t header[2] = {};
  if (read(channel[0], header, sizeof header) == static_cast<ssize_t>(sizeof header)) {
    save.opened = header[0] != 0;
    save.results.resize(static_cast<size_t>(header[1]));
    const ssize_t bytes = static_cast<ssize_t>(save.results.size() * sizeof(DWORD));
    if (read(channel[0], save.results.data(), static_cast<size_t>(bytes)) != bytes) save.results.clear();
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saving process ended with " << status;
  return save;
}

class FailingDisk : public ::testing::TestWithParam<FailingDiskCase> {};

// Once a page cannot be written, or the disk has no room for what the close would write, the
// save has failed for good: the call that met it returns 0, every call after it returns 0 and
// writes nothing, and the close neither writes nor leaves a file.
TEST_P(FailingDisk, TheFirstFailingCallAndEveryLaterOneReturnZero) {
  const FailingDiskCase& c = GetParam();
  std::unique_ptr<FullTmpfs> tmpfs;
  TempDir dir;
  std::string path = "/dev/full";
  rlim_t limit = RLIM_INFINITY;
  if (c.disk == Disk::kFullTmpfs) {
    tmpfs = std::make_unique<FullTmpfs>(c.room);
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why();
    path = tmpfs->File("out.spx");
  } else if (c.disk == Disk::kFileSizeLimit) {
    path = dir.File("out.spx");
    limit = c.room;
  }
  const FailedSave save = SaveInChild(path, limit);
  if (c.disk != Disk::kDevFull) {
    const std::string folder = tmpfs ? tmpfs->File("") : dir.path();
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{}) << "a failed save leaves no file";
  }
  ASSERT_EQ(save.opened, c.fails != FirstFailure::kOpen);
  if (!save.opened) return;
  ASSERT_FALSE(save.results.empty());
  const auto firstFailure = std::find(save.results.begin(), save.results.end(), 0u);
  ASSERT_NE(firstFailure, save.results.end()) << "no call failed";
  EXPECT_EQ(firstFailure == save.results.begin(), c.fails == FirstFailure::kFirstCall);
  for (auto call = firstFailure; call != save.results.end(); ++call)
    EXPECT_EQ(*call, 0u) << "call " << (call - save.results.begin()) << " after the failure";
}

// The open holds room for the header pages and the frames that would end an empty save (some
// 450 bytes in wideband); the first call writes the header pages and holds room for its 25
// frames.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingDisk,
    ::testing::Values(FailingDiskCase{"DevFullHeaderPages", Disk::kDevFull, 0, FirstFailure::kFirstCall},
                      FailingDiskCase{"FullTmpfs", Disk::kFullTmpfs, 0, FirstFailure::kOpen},
                      FailingDiskCase{"FullTmpfsLaterPages", Disk::kFullTmpfs, 8192, FirstFailure::kLaterCall},
                      FailingDiskCase{"FileSizeLimitHeaderPages", Disk::kFileSizeLimit, 100, FirstFailure::kOpen},
                      FailingDiskCase{"FileSizeLimitEmptySave", Disk::kFileSizeLimit, 177, FirstFailure::kOpen},
                      FailingDiskCase{"FileSizeLimitFirstCall", Disk::kFileSizeLimit, 1000, FirstFailure::kFirstCall},
                      FailingDiskCase{"FileSizeLimitLaterPages", Disk::kFileSizeLimit, 20000, FirstFailure::kLaterCall}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedStart, RefusesEveryLaterCall) {
  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput("/dev/full", 8000, 16, 1, 0, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  const Bytes host(16000, 0);
  EXPECT_EQ(WriteFilterOutput(session, host.data(), 16000), 0u);
  for (LONG size : {16000, 1, 0})
    EXPECT_EQ(WriteFilterOutput(session, host.data(), size), 0u) << "a call of " << size;
  CloseFilterOutput(session);
  EXPECT_EQ(TakeCensus(), before);
}

// A disk that refuses writes while `failing` is set and keeps what it is given otherwise.
struct FlakyDisk {
  Bytes bytes;
  bool failing = false;
  int refusedWrites = 0;
  int writes = 0;
  int failWrite = -1;  // the index of a single write to refuse, or -1
};

// A save's sink onto the flaky disk: every header or body write of a page is one write.
class FlakySink final : public ByteSink {
 public:
  explicit FlakySink(FlakyDisk* disk) : disk_(disk) {}
  bool Write(const void* bytes, size_t count) override {
    if (disk_->failing || disk_->writes++ == disk_->failWrite) {
      ++disk_->refusedWrites;
      return false;
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    disk_->bytes.insert(disk_->bytes.end(), data, data + count);
    return true;
  }
  bool Reserve(uint64_t) override { return true; }
  bool Commit() override { return true; }

 private:
  FlakyDisk* disk_;
};

// A wideband mono 16-bit save onto the disk.
std::unique_ptr<OutputSession> SaveOnto(FlakyDisk* disk) {
  auto session = std::make_unique<OutputSession>();
  EXPECT_TRUE(session->Open(std::make_unique<FlakySink>(disk), 16000, 16, 1, EncoderSettings{}));
  return session;
}

TEST(FlakyDisk, AnyOnePageWriteCanFailAndTheCloseStillFreesEverything) {
  TempDir dir;
  const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 16000 * 6), 16);
  // A clean run counts the writes; then each one of them fails in turn.
  int totalWrites = 0;
  for (int failWrite = -1; failWrite < totalWrites; ++failWrite) {
    const ResourceCensus before = TakeCensus();
    FlakyDisk disk;
    disk.failWrite = failWrite;
    std::unique_ptr<OutputSession> session = SaveOnto(&disk);
    bool refused = false;
    for (size_t offset = 0; offset < host.size(); offset += 16000)
      refused |= session->Write(host.data() + offset, 16000) == 0;
    const int writesDuringCalls = disk.writes;
    session->Finish();
    session.reset();
    EXPECT_EQ(TakeCensus(), before) << "write " << failWrite;
    if (failWrite < 0) {
      totalWrites = disk.writes;
      EXPECT_FALSE(refused);
      EXPECT_TRUE(InspectOgg(disk.bytes).pages.back().endsStream);
    } else if (failWrite < writesDuringCalls) {
      EXPECT_TRUE(refused) << "the call whose page failed returns 0 (write " << failWrite << ")";
    } else {
      EXPECT_FALSE(refused) << "a page that fails at the close is not reported (write " << failWrite << ")";
    }
  }
  EXPECT_GT(totalWrites, 10);
}

TEST(FlakyDisk, AfterAFailedAudioPageNothingMoreIsWrittenEvenWhenTheDiskRecovers) {
  FlakyDisk disk;
  std::unique_ptr<OutputSession> session = SaveOnto(&disk);
  const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 16000 * 4), 16);
  size_t offset = 0;
  auto write = [&](int32_t bytes) {
    const int32_t taken = session->Write(host.data() + offset, bytes);
    offset += static_cast<size_t>(bytes);
    return taken;
  };
  ASSERT_EQ(write(16000), 16000);
  ASSERT_EQ(write(16000), 16000);

  disk.failing = true;
  int32_t taken = 16000;
  while (taken != 0 && offset + 16000 <= host.size()) taken = write(16000);
  ASSERT_EQ(taken, 0) << "no page was completed while the disk was failing";
  EXPECT_GT(disk.refusedWrites, 0);
  EXPECT_TRUE(session->failed());
  disk.failing = false;
  const Bytes written = disk.bytes;

  while (offset + 16000 <= host.size()) EXPECT_EQ(write(16000), 0);
  session->Finish();
  EXPECT_EQ(disk.bytes, written) << "pages were written after the failed one";
}

}  // namespace

namespace {

// Saves `seconds` of 16 kHz speech-like sound onto the path in calls of 16000 bytes: whether
// every call took all its bytes.
bool SaveSeconds(const std::string& path, double seconds) {
  const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, static_cast<int>(seconds * 16000)), 16);
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), 16000, 16, 1, 0, &chunk, kDefaultOptionsWord);
  bool taken = session != nullptr;
  for (size_t offset = 0; taken && offset < host.size(); offset += 16000) {
    const LONG bytes = static_cast<LONG>(std::min<size_t>(16000, host.size() - offset));
    taken = WriteFilterOutput(session, host.data() + offset, bytes) == static_cast<DWORD>(bytes);
  }
  CloseFilterOutput(session);
  return taken;
}

// Whether the file is a whole save of that many sample frames: whole pages, the last marked
// end-of-stream, its granule the samples given.
bool WholeSave(const std::string& path, int64_t sampleFrames) {
  const OggFileInfo file = InspectOggFile(path);
  return !file.pages.empty() && file.synced && file.pages.back().endsStream &&
         file.pages.back().granule == sampleFrames;
}

// A 100 KiB disk holding a 2 s save, keep.spx, and saves of 20 to 28 s onto it: the disk fills
// while the longest are written, and for some (26.5 to 27 s, before) only at the close, whose
// last pages were lost while every call had succeeded. Now each save is either whole, every
// call having succeeded, or refused by a call, keep.spx as it was; nothing is left beside it.
// The same through the driver: exit 0 and a whole file, or exit 1 and keep.spx as it was.
TEST(DiskFullAtTheClose, EverySaveIsWholeOrRefusedByACallAndLeavesTheOldFileAsItWas) {
  std::set<bool> outcomes;
  TempDir inputs;
  for (const bool throughDriver : {false, true}) {
    for (const double seconds : {20.0, 26.0, 26.25, 26.5, 26.75, 27.0, 28.0}) {
      SCOPED_TRACE((throughDriver ? "driver, " : "module, ") + std::to_string(seconds) + " s");
      FullTmpfs disk(100 * 1024, 100 * 1024);
      if (!disk.mounted()) GTEST_SKIP() << disk.why();
      const std::string keep = disk.File("keep.spx");
      ASSERT_TRUE(SaveSeconds(keep, 2.0));
      const Bytes kept = ReadFileBytes(keep);
      const int64_t sampleFrames = static_cast<int64_t>(seconds * 16000);
      bool whole = false;
      if (throughDriver) {
        const std::string wav = inputs.File("in.wav");
        WriteHostWav(wav, 16000, 1, 16, HostSamples(SpeechLikeSignal(16000, 1, static_cast<int>(sampleFrames)), 16));
        const CommandResult run = RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(wav) + " " + ShellQuote(keep));
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.errors;
        whole = run.exitCode == 0;
      } else {
        whole = SaveSeconds(keep, seconds);
      }
      outcomes.insert(whole);
      if (whole) {
        EXPECT_TRUE(WholeSave(keep, sampleFrames));
      } else {
        EXPECT_EQ(ReadFileBytes(keep), kept);
      }
      EXPECT_EQ(FolderNames(disk.File("")), std::vector<std::string>{"keep.spx"});
    }
  }
  EXPECT_EQ(outcomes, (std::set<bool>{false, true})) << "the table spans the disk's end";
}

// A limit on the file's size, from well below a save's length to a little above it: a save
// that fits the limit succeeds, whatever the room the calls held meanwhile beyond what the
// close wrote (a tight bound: a save that fits within half a kilobyte still fits); one that
// does not is refused by a call and leaves no file. Narrowband and ultra-wideband stereo, whose
// packets and pages differ most.
TEST(DiskFullAtTheClose, ALimitOnTheFilesSizeFailsACallOrLetsAWholeSaveThrough) {
  for (const auto& [rate, channels] : {std::pair{8000, 2}, std::pair{32000, 2}, std::pair{16000, 1}}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    TempDir dir;
    const Bytes host = HostSamples(SpeechLikeSignal(rate, channels, rate * 9 + 77), 16);
    const SaveSettings settings{rate, 16, channels, kDefaultOptionsWord, 16000};
    ASSERT_EQ(SaveThroughModule(dir.File("free.spx"), settings, host), "");
    const Bytes free = ReadFileBytes(dir.File("free.spx"));
    const int64_t length = static_cast<int64_t>(free.size());
    std::vector<int64_t> limits;
    for (int64_t limit = length - 6000; limit < length + 512; limit += limit < length - 200 ? 997 : 61)
      limits.push_back(limit);
    limits.push_back(length + 512);
    for (const int64_t limit : limits) {
      const std::string path = dir.File("out.spx");
      const pid_t child = fork();
      if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (setrlimit(RLIMIT_FSIZE, &bound) != 0) _exit(2);
        _exit(SaveThroughModule(path, settings, host).empty() ? 0 : 1);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "status " << status;
      const bool saved = WEXITSTATUS(status) == 0;
      if (limit < length) {
        EXPECT_FALSE(saved) << "limit " << limit << " of " << length;
      } else if (limit >= length + 512) {
        EXPECT_TRUE(saved) << "limit " << limit << " of " << length;
      }
      if (saved) {
        const OggFileInfo written = InspectOggFile(path);
        EXPECT_EQ(AudioPackets(written).size(), AudioPackets(InspectOgg(free)).size()) << "limit " << limit;
        EXPECT_TRUE(written.pages.back().endsStream) << "limit " << limit;
      } else {
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"free.spx"}) << "limit " << limit;
      }
      std::remove(path.c_str());
    }
  }
}

// What the save beside a file does to the file and its name: a failed save leaves it as it
// was, also through a link; a whole one takes its place, with its mode, and a link keeps
// leading to it.
TEST(SaveOverAnExistingFile, FailedLeavesItAsItWasWholeTakesItsPlace) {
  {
    FullTmpfs disk(16384);  // room for the kept file and a second of speech, not for 10 s
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const Bytes kept = Text("a file the user keeps");
    WriteFileBytes(disk.File("old.spx"), kept);
    ASSERT_EQ(symlink(disk.File("old.spx").c_str(), disk.File("link.spx").c_str()), 0);
    for (const char* name : {"old.spx", "link.spx"}) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(SaveSeconds(disk.File(name), 10.0));
      EXPECT_EQ(ReadFileBytes(disk.File("old.spx")), kept);
      EXPECT_EQ(FolderNames(disk.File("")), (std::vector<std::string>{"link.spx", "old.spx"}));
      struct stat info;
      EXPECT_TRUE(lstat(disk.File("link.spx").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    }
  }
  TempDir dir;
  mkdir(dir.File("kept").c_str(), 0755);
  const std::string file = dir.File("kept/old.spx"), link = dir.File("link.spx");
  for (const std::string& path : {file, link}) {
    SCOPED_TRACE(path);
    WriteFileBytes(file, Text("a file the user keeps"));
    chmod(file.c_str(), 0640);
    if (path == link) {
      ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    }
    ASSERT_TRUE(SaveSeconds(path, 1.5));
    EXPECT_TRUE(WholeSave(file, 24000));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(dir.File("kept")), std::vector<std::string>{"old.spx"});
    EXPECT_EQ(lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode), path == link);
    unlink(link.c_str());
  }
}

// Where no new file can be made beside it, a file is written in place, as it always was; so is
// a device. Run as a user who may write the file but not its folder.
TEST(SaveOverAnExistingFile, InAFolderThatTakesNoNewFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  mkdir(dir.File("shut").c_str(), 0755);
  const std::string file = dir.File("shut/open.spx");
  WriteFileBytes(file, Text("a file anyone may write"));
  chmod(file.c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(SaveSeconds(file, 1.0) && SaveSeconds("/dev/null", 1.0) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WholeSave(file, 16000));
  EXPECT_EQ(FolderNames(dir.File("shut")), std::vector<std::string>{"open.spx"});
}

// A host ended outright in the middle of a save leaves no file beside the one it was replacing:
// the new file has no name until the close gives it the old one's.
TEST(SaveOverAnExistingFile, AHostEndedOutrightLeavesNothingBeside) {
  TempDir dir;
  const std::string file = dir.File("old.spx");
  const Bytes kept = Text("a file the user keeps");
  WriteFileBytes(file, kept);
  const pid_t child = fork();
  if (child == 0) {
    const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 32000), 16);
    LONG chunk = 0;
    HGLOBAL session = OpenFilterOutput(file.c_str(), 16000, 16, 1, 0, &chunk, kDefaultOptionsWord);
    if (session == nullptr || WriteFilterOutput(session, host.data(), 64000) != 64000) _exit(1);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(ReadFileBytes(file), kept);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"old.spx"});
}

}  // namespace
