// Saving onto a disk that fails: a full device or file system, a stream that cannot start, and
// a disk that fails one page and then recovers. Every case must end with the close freeing
// everything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/entry_points.h"
#include "host/options_word.h"
#include "host/session_lock.h"
#include "full_tmpfs.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "writer/output_session.h"

namespace {

struct FullDiskCase {
  const char* name;
  bool tmpfs;  // else /dev/full
  int milliseconds;
};
void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The header pages go out with the first write call, and every page reaches the disk as it is
// written: whatever the length of the save, that first call fails, and so does the driver.
TEST_P(FullDisk, TheFirstWriteCallFailsAndTheDriverExitsWithOne) {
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
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(WriteFilterOutput(session, host.data(), static_cast<LONG>(std::min<size_t>(host.size(), 16000))), 0u);
  {
    SessionLock<OutputSession> s(session);
    EXPECT_EQ(s->partialFill, 0) << "a failed call holds no bytes";
  }
  CloseFilterOutput(session);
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
  struct stat info;
  if (c.tmpfs) EXPECT_NE(stat(driverPath.c_str(), &info), 0) << "the failed run removes the file it created";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(FullDiskCase{"DevFullTenthOfASecond", false, 100}, FullDiskCase{"DevFullOneSecond", false, 1000},
                      FullDiskCase{"DevFullOneMinute", false, 60000},
                      FullDiskCase{"FullTmpfsTenthOfASecond", true, 100},
                      FullDiskCase{"FullTmpfsOneSecond", true, 1000}, FullDiskCase{"FullTmpfsOneMinute", true, 60000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedStart, RefusesEveryLaterCall) {
  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput("/dev/full", 8000, 16, 1, 0, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  const Bytes host(16000, 0);
  EXPECT_EQ(WriteFilterOutput(session, host.data(), 16000), 0u);
  {
    SessionLock<OutputSession> s(session);
    EXPECT_EQ(s->headerWritten, 1);
    EXPECT_EQ(s->frameSamples, 0) << "the encoder is not configured after a failed start";
    EXPECT_EQ(s->partialFill, 0);
  }
  for (LONG size : {16000, 1, 0})
    EXPECT_EQ(WriteFilterOutput(session, host.data(), size), 0u) << "a call of " << size;
  {
    SessionLock<OutputSession> s(session);
    EXPECT_EQ(s->partialFill, 0);
    EXPECT_EQ(s->frameIndex, -1);
  }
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

ssize_t FlakyWrite(void* cookie, const char* data, size_t size) {
  auto* disk = static_cast<FlakyDisk*>(cookie);
  if (disk->failing || disk->writes++ == disk->failWrite) {
    ++disk->refusedWrites;
    return 0;
  }
  disk->bytes.insert(disk->bytes.end(), data, data + size);
  return static_cast<ssize_t>(size);
}

int FlakyClose(void*) { return 0; }

// Replaces the session's file with the flaky disk, unbuffered: every header or body write of a
// page reaches the disk as one write.
void PutOnFlakyDisk(HGLOBAL session, FlakyDisk* disk) {
  SessionLock<OutputSession> s(session);
  std::fclose(s->outFile);
  cookie_io_functions_t io{};
  io.write = FlakyWrite;
  io.close = FlakyClose;
  s->outFile = fopencookie(disk, "w", io);
  ASSERT_NE(s->outFile, nullptr);
  ASSERT_EQ(std::setvbuf(s->outFile, nullptr, _IONBF, 0), 0);
}

TEST(FlakyDisk, AnyOnePageWriteCanFailAndTheCloseStillFreesEverything) {
  TempDir dir;
  const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 16000 * 6), 16);
  // A clean run counts the writes; then each one of them fails in turn.
  int totalWrites = 0;
  for (int failWrite = -1; failWrite < totalWrites; ++failWrite) {
    const ResourceCensus before = TakeCensus();
    LONG chunk = 0;
    HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 16000, 16, 1, 0, &chunk,
                                       kDefaultOptionsWord);
    ASSERT_NE(session, nullptr);
    FlakyDisk disk;
    disk.failWrite = failWrite;
    PutOnFlakyDisk(session, &disk);
    bool refused = false;
    for (size_t offset = 0; offset < host.size(); offset += 16000)
      refused |= WriteFilterOutput(session, host.data() + offset, 16000) == 0;
    const int writesDuringCalls = disk.writes;
    CloseFilterOutput(session);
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

TEST(ClosedFile, AFileClosedUnderTheWriterFailsTheCallAndTheCloseStillFreesEverything) {
  TempDir dir;
  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 8000, 16, 1, 0, &chunk,
                                     kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  {
    SessionLock<OutputSession> s(session);
    ASSERT_EQ(std::setvbuf(s->outFile, nullptr, _IONBF, 0), 0);
    close(fileno(s->outFile));  // behind the stream's back: every write now fails
  }
  const Bytes host = HostSamples(SpeechLikeSignal(8000, 1, 8000), 16);
  EXPECT_EQ(WriteFilterOutput(session, host.data(), 16000), 0u);
  CloseFilterOutput(session);
  EXPECT_EQ(TakeCensus(), before);
}

TEST(FlakyDisk, AfterAFailedAudioPageTheCloseWritesTheRestAndEndsTheStream) {
  TempDir dir;
  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 16000, 16, 1, 0, &chunk,
                                     kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  FlakyDisk disk;
  PutOnFlakyDisk(session, &disk);
  const Bytes host = HostSamples(SpeechLikeSignal(16000, 1, 16000 * 4), 16);
  size_t offset = 0;
  auto write = [&](LONG bytes) {
    const DWORD taken = WriteFilterOutput(session, host.data() + offset, bytes);
    offset += static_cast<size_t>(bytes);
    return taken;
  };
  ASSERT_EQ(write(16000), 16000u);
  ASSERT_EQ(write(16000), 16000u);
  const size_t pagesBefore = InspectOgg(disk.bytes).pages.size();

  disk.failing = true;
  DWORD taken = 16000;
  while (taken != 0 && offset + 16000 <= host.size()) taken = write(16000);
  ASSERT_EQ(taken, 0u) << "no page was completed while the disk was failing";
  EXPECT_GT(disk.refusedWrites, 0);
  disk.failing = false;

  int64_t framesEncoded = 0;
  {
    SessionLock<OutputSession> s(session);
    EXPECT_EQ(s->partialFill, 0);
    framesEncoded = s->frameIndex + 1;
  }
  CloseFilterOutput(session);
  EXPECT_EQ(TakeCensus(), before);

  // The failed page is missing; every page after it is there and the last one ends the stream.
  const OggFileInfo file = InspectOgg(disk.bytes);
  ASSERT_GT(file.pages.size(), pagesBefore);
  EXPECT_TRUE(file.pages.back().endsStream);
  EXPECT_EQ(file.pages.back().granule, framesEncoded * 320);
}

}  // namespace
