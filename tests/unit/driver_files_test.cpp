// The driver and the user's files: every refusal and failure says its cause on one line of
// stderr (the operating system's reason, or the module's limits and suggestion), exits 1, and
// leaves the files it was given as they were; it never writes over its input, however the two
// names reach the file; and a failed run leaves OUT as it was, while one that succeeds puts its
// output in OUT's place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "full_tmpfs.h"
#include "page_check.h"
#include "save_fixtures.h"
#include "sound_formats.h"
#include "test_support.h"

namespace {

// Every file in a folder (not below it) with its bytes.
std::map<std::string, Bytes> Snapshot(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  std::istringstream names(RunCommand("ls -A " + ShellQuote(dir.path())).output);
  for (std::string name; std::getline(names, name);) {
    struct stat info;
    if (stat(dir.File(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) files[name] = ReadFileBytes(dir.File(name));
  }
  return files;
}

// Replaces each of the folder's names in `text` (a word followed by a space, a semicolon, a
// colon, a comma or the end) by its path.
std::string WithPaths(std::string text, const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    for (size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
      const bool word = (at == 0 || text[at - 1] == ' ') &&
                        (at + name.size() == text.size() || std::string(" ;:,/").find(text[at + name.size()]) != std::string::npos);
      if (!word) {
        at += name.size();
        continue;
      }
      text.replace(at, name.size(), dir.File(name));
      at += dir.File(name).size();
    }
  return text;
}

struct MessageCase {
  const char* name;
  const char* arguments;  // names of the folder's files stand for their paths
  std::string message;    // the one line on stderr, names standing for paths likewise
  bool asUnprivileged = false;  // permissions matter: run as nobody when the tests run as root
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class DriverMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DriverMessages, SayTheCauseAndLeaveTheFilesAsTheyWere) {
  const MessageCase& c = GetParam();
  std::string prefix;
  if (c.asUnprivileged && geteuid() == 0) {
    if (!HaveProgram("setpriv")) GTEST_SKIP() << "no setpriv to drop root's rights";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const Bytes speech = HostSamples(SpeechLikeSignal(8000, 1, 800), 16);
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, speech);
  WriteHostWav(dir.File("fast.wav"), 96000, 1, 16, HostSamples(SpeechLikeSignal(96000, 1, 800), 16));
  WriteHostWav(dir.File("three.wav"), 8000, 3, 16, HostSamples(SpeechLikeSignal(8000, 3, 800), 16));
  WriteHostWav(dir.File("wide.wav"), 44100, 24, 2, HostSamples(SpeechLikeSignal(44100, 2, 800), 24));
  ASSERT_EQ(SaveThroughModule(dir.File("in.spx"), {}, speech), "");
  WriteFileBytes(dir.File("junk.wav"), Text("RIFF but not really a wave file"));
  WriteFileBytes(dir.File("old.spx"), Text("a file the user keeps"));
  WriteFileBytes(dir.File("locked.spx"), ReadFileBytes(dir.File("in.spx")));
  chmod(dir.File("locked.spx").c_str(), 0);
  mkdir(dir.File("folder").c_str(), 0755);
  mkdir(dir.File("folder.spx").c_str(), 0755);
  mkdir(dir.File("shut").c_str(), 0555);
  mkdir(dir.File("roomy").c_str(), 0777);
  chmod(dir.File("roomy").c_str(), 0777);
  WriteFileBytes(dir.File("roomy/readonly.spx"), Text("a file the user keeps"));
  chmod(dir.File("roomy/readonly.spx").c_str(), 0444);
  mkdir(dir.File("closed").c_str(), 0777);
  WriteFileBytes(dir.File("closed/writable.spx"), Text("a file the user keeps"));
  chmod(dir.File("closed/writable.spx").c_str(), 0666);
  chmod(dir.File("closed").c_str(), 0555);
  ASSERT_EQ(symlink("/dev/full", dir.File("full.spx").c_str()), 0);
  WriteFileBytes(dir.File("wav.oga"), ReadFileBytes(dir.File("in.wav")));
  ASSERT_EQ(symlink(dir.File("wav.oga").c_str(), dir.File("wavlink.spx").c_str()), 0);
  ASSERT_EQ(link(dir.File("in.spx").c_str(), dir.File("hard.spx").c_str()), 0);
  const std::vector<std::string> names = {"in.wav",  "fast.wav",   "three.wav", "wide.wav",  "in.spx",
                                          "junk.wav", "old.spx",   "locked.spx", "folder",   "shut",
                                          "hard.spx",  "missing.wav", "missing.spx", "out.spx",
                                          "out.wav",  "no-folder", "folder.spx", "full.spx",
                                          "wav.oga",  "wavlink.spx", "roomy", "closed"};
  const auto before = Snapshot(dir);

  const CommandResult run = RunCommand(prefix + DriverCommand() + WithPaths(c.arguments, dir, names));
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "speexflt: " + WithPaths(c.message, dir, names) + "\n");
  EXPECT_EQ(Snapshot(dir), before) << "a refused or failed run changes no file and leaves none";
  EXPECT_EQ(RunCommand("ls -A " + ShellQuote(dir.File("roomy"))).output, "readonly.spx\n");
  EXPECT_EQ(ReadFileBytes(dir.File("roomy/readonly.spx")), Text("a file the user keeps"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverMessages,
    ::testing::Values(
        // inputs that cannot be read
        MessageCase{"EncodeMissingInput", "encode missing.wav out.spx", "cannot read missing.wav: No such file or directory"},
        MessageCase{"EncodeFolderInput", "encode folder out.spx", "cannot read folder: Is a directory"},
        MessageCase{"EncodeNoSoundFile", "encode junk.wav out.spx",
                    "cannot read junk.wav: not a sound file that this build's libsndfile reads (Format not "
                    "recognised.); it reads " + ReadableFormatList()},
        MessageCase{"DecodeMissingInput", "decode missing.spx out.wav", "cannot open missing.spx: No such file or directory"},
        MessageCase{"DecodeFolderInput", "decode folder out.wav", "cannot open folder: Is a directory"},
        MessageCase{"DecodeUnreadableInput", "decode locked.spx out.wav", "cannot open locked.spx: Permission denied", true},
        MessageCase{"DecodeNotSpeex", "decode junk.wav out.wav", "cannot open junk.wav: not an Ogg Speex file that the module reads"},
        MessageCase{"InfoMissing", "info missing.spx", "cannot open missing.spx: No such file or directory"},
        MessageCase{"InfoNotSpeex", "info old.spx", "cannot open old.spx: not an Ogg Speex file that the module reads"},
        // formats the module refuses, with what it suggests
        MessageCase{"RateTooHigh", "encode fast.wav out.spx",
                    "the module cannot save 96000 Hz, 16-bit, 1 channel: it takes 6000 to 48000 Hz, 1 or 2 "
                    "channels, 8/16/24/32-bit; it suggests 48000 Hz, 16-bit, 1 channel"},
        MessageCase{"ThreeChannels", "encode three.wav out.spx",
                    "the module cannot save 8000 Hz, 16-bit, 3 channels: it takes 6000 to 48000 Hz, 1 or 2 "
                    "channels, 8/16/24/32-bit; it suggests 8000 Hz, 16-bit, 2 channels"},
        MessageCase{"RefusedOntoAnExistingFile", "encode fast.wav old.spx",
                    "the module cannot save 96000 Hz, 16-bit, 1 channel: it takes 6000 to 48000 Hz, 1 or 2 "
                    "channels, 8/16/24/32-bit; it suggests 48000 Hz, 16-bit, 1 channel"},
        // outputs that cannot be created
        MessageCase{"EncodeIntoMissingFolder", "encode in.wav no-folder/out.spx",
                    "cannot create no-folder/out.spx: No such file or directory"},
        MessageCase{"EncodeOntoFolder", "encode in.wav folder.spx", "cannot create folder.spx: Is a directory"},
        MessageCase{"EncodeBelowAFile", "encode in.wav in.spx/out.spx", "cannot create in.spx/out.spx: Not a directory"},
        MessageCase{"EncodeIntoShutFolder", "encode in.wav shut/out.spx", "cannot create shut/out.spx: Permission denied", true},
        MessageCase{"DecodeIntoMissingFolder", "decode in.spx no-folder/out.wav",
                    "cannot create no-folder/out.wav: No such file or directory"},
        MessageCase{"DecodeRawOntoFolder", "decode in.spx folder --format raw", "cannot create folder: Is a directory"},
        MessageCase{"DecodeIntoShutFolder", "decode in.spx shut/out.raw", "cannot create shut/out.raw: Permission denied", true},
        // a file that may not be written over is not replaced either, though its folder allows it
        MessageCase{"EncodeOntoReadOnlyFile", "encode in.wav roomy/readonly.spx",
                    "cannot create roomy/readonly.spx: Permission denied", true},
        MessageCase{"DecodeOntoReadOnlyFile", "decode in.spx roomy/readonly.spx --format raw",
                    "cannot create roomy/readonly.spx: Permission denied", true},
        // ... and a file that may be written over, in a folder that takes no new file, says that
        // the folder must take the temporary file
        MessageCase{"EncodeOntoAFileInAClosedFolder", "encode in.wav closed/writable.spx",
                    "cannot create closed/writable.spx: Permission denied to make a file in closed, which the output "
                    "needs: it is written beside writable.spx first, as writable.spx.speexflt-partial-PID, and then "
                    "moved over it",
                    true},
        // full disks: the device is there before the run and stays
        MessageCase{"EncodeOntoFullDevice", "encode in.wav full.spx",
                    "the module could not write full.spx (a full disk, or a device that fails); full.spx was "
                    "there before and is left in place"},
        MessageCase{"DecodeOntoFullDevice", "decode in.spx /dev/full --format raw",
                    "cannot write /dev/full: No space left on device; /dev/full was there before and is left in place"},
        // one file as input and output, by its name, a symbolic link or a hard link (encode's input
        // is a WAV by an Ogg name, as encode writes only names of Ogg Speex)
        MessageCase{"EncodeOntoItself", "encode wav.oga wav.oga", "wav.oga is the input file itself; it is not written over"},
        MessageCase{"EncodeOntoItsLink", "encode wav.oga wavlink.spx",
                    "wavlink.spx is the input file itself; it is not written over"},
        MessageCase{"EncodeFromALinkOntoItsTarget", "encode wavlink.spx wav.oga",
                    "wav.oga is the input file itself; it is not written over"},
        MessageCase{"DecodeOntoItself", "decode in.spx in.spx --format wav", "in.spx is the input file itself; it is not written over"},
        MessageCase{"DecodeOntoItsHardLink", "decode in.spx hard.spx --format raw",
                    "hard.spx is the input file itself; it is not written over"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that fails while writing (here: the disk fills up) leaves OUT as it was: no file where
// there was none, the earlier file's bytes where there was one, also when OUT is a link to it,
// and no temporary file beside it.
TEST(DriverFailedRun, LeavesTheOutputAsItWas) {
  FullTmpfs disk(16384);  // room for the file the user keeps, and not for a run's output
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  TempDir dir;
  const Bytes speech = HostSamples(SpeechLikeSignal(8000, 1, 10 * 8000), 16);
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, speech);
  ASSERT_EQ(SaveThroughModule(dir.File("in.spx"), {}, speech), "");
  const Bytes kept = Text("a file the user keeps");
  WriteFileBytes(disk.File("old.spx"), kept);
  ASSERT_EQ(symlink(disk.File("old.spx").c_str(), disk.File("link.spx").c_str()), 0);
  const std::vector<std::string> before = FolderNames(disk.File(""));
  for (const char* command : {"encode in.wav", "decode in.spx --format raw", "decode in.spx --format wav"}) {
    const std::string arguments = WithPaths(command, dir, {"in.wav", "in.spx"});
    for (const char* name : {"new.spx", "old.spx", "link.spx"}) {
      SCOPED_TRACE(std::string(command) + " onto " + name);
      const bool existed = std::string(name) != "new.spx";
      const CommandResult run = RunCommand(DriverCommand() + arguments + " " + ShellQuote(disk.File(name)));
      EXPECT_EQ(run.exitCode, 1);
      const std::string fate = existed ? " is left as it was\n" : " was not created\n";
      EXPECT_NE(run.errors.find(" write " + disk.File(name)), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("; " + disk.File(name) + fate), std::string::npos) << run.errors;
      EXPECT_EQ(FolderNames(disk.File("")), before) << "no output where there was none, no temporary file";
      EXPECT_EQ(ReadFileBytes(disk.File("old.spx")), kept);
      struct stat info;
      EXPECT_EQ(lstat(disk.File("link.spx").c_str(), &info) == 0 && S_ISLNK(info.st_mode), true);
    }
  }
}

// The last pages of a save reach the disk at the close, which reports no failure: on a disk that
// fills just then, every write succeeded, and only the file shows that it was cut. Across save
// lengths around the room left, each run either saves OUT whole or fails with OUT as it was and
// nothing beside it; some lengths fill the disk at the close itself (seen by saving through the
// module alone).
TEST(DriverFailedRun, ADiskThatFillsAtTheCloseLeavesTheOutputAsItWas) {
  FullTmpfs disk(40960);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  TempDir dir;
  const SaveSettings settings{16000, 16, 1, 0x80000038u, 16000};
  ASSERT_EQ(SaveThroughModule(disk.File("keep.spx"), settings, HostSamples(SpeechLikeSignal(16000, 1, 8000), 16)), "");
  const Bytes kept = ReadFileBytes(disk.File("keep.spx"));
  int saved = 0, failed = 0, filledAtClose = 0;
  for (int quarters = 32; quarters <= 52; ++quarters) {
    const int frames = 16000 * quarters / 4;
    SCOPED_TRACE(std::to_string(quarters / 4.0) + " s");
    const Bytes speech = HostSamples(SpeechLikeSignal(16000, 1, frames), 16);
    WriteHostWav(dir.File("in.wav"), 16000, 1, 16, speech);
    // The module alone: every write taken, and the file cut all the same?
    if (SaveThroughModule(disk.File("probe.spx"), settings, speech).empty() &&
        !WhySaveIsNotWhole(CheckOggPages(disk.File("probe.spx")), frames).empty())
      ++filledAtClose;
    unlink(disk.File("probe.spx").c_str());

    const CommandResult run =
        RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(disk.File("keep.spx")));
    EXPECT_EQ(FolderNames(disk.File("")), std::vector<std::string>{"keep.spx"}) << "nothing beside OUT";
    if (run.exitCode == 0) {
      ++saved;
      EXPECT_EQ(WhySaveIsNotWhole(CheckOggPages(disk.File("keep.spx")), frames), "") << "a save that passes is whole";
      WriteFileBytes(disk.File("keep.spx"), kept);
    } else {
      ++failed;
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.errors.find("the module could not write " + disk.File("keep.spx")), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("; " + disk.File("keep.spx") + " is left as it was\n"), std::string::npos) << run.errors;
      EXPECT_EQ(ReadFileBytes(disk.File("keep.spx")), kept);
    }
  }
  EXPECT_GT(saved, 0);
  EXPECT_GT(failed, 0);
  RecordProperty("filled_at_the_close", filledAtClose);
}

// The ids of processes that have ended.
std::vector<pid_t> EndedProcesses(int count) {
  std::vector<pid_t> ended;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    ended.push_back(child);
  }
  return ended;
}

// A run removes the temporary files that runs onto the same OUT left when they were ended
// outright, once their processes are gone; nothing else: not a running process's, not another
// OUT's, not a name that only looks like one, nor a folder or a link of such a name.
TEST(DriverReplacedOutput, RemovesTheTemporaryFilesOfRunsThatAreGone) {
  TempDir dir;
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, HostSamples(SpeechLikeSignal(8000, 1, 4000), 16));
  WriteFileBytes(dir.File("out.spx"), Text("a file the user keeps"));
  const std::vector<pid_t> ended = EndedProcesses(4);
  const auto partial = [](const std::string& out, pid_t process, const std::string& suffix = "") {
    return out + ".speexflt-partial-" + std::to_string(process) + suffix;
  };
  const std::vector<std::string> gone = {partial("out.spx", ended[0]), partial("out.spx", ended[1], "-2")};
  const std::vector<std::string> kept = {partial("out.spx", getpid()), partial("other.spx", ended[0]),
                                         partial("out.spx", ended[0], "x"), partial("out.spx", ended[0], ".bak"),
                                         partial("out.spx", ended[1], "-")};
  for (const std::string& name : gone) WriteFileBytes(dir.File(name), Text("left by a run"));
  for (const std::string& name : kept) WriteFileBytes(dir.File(name), Text("not a left temporary file"));
  mkdir(dir.File(partial("out.spx", ended[2])).c_str(), 0755);
  ASSERT_EQ(symlink(dir.File("in.wav").c_str(), dir.File(partial("out.spx", ended[3])).c_str()), 0);
  const CommandResult run =
      RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(dir.File("out.spx")));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  for (const std::string& name : gone) EXPECT_NE(access(dir.File(name).c_str(), F_OK), 0) << name;
  for (const std::string& name : kept) EXPECT_EQ(ReadFileBytes(dir.File(name)), Text("not a left temporary file")) << name;
  struct stat info;
  EXPECT_EQ(lstat(dir.File(partial("out.spx", ended[2])).c_str(), &info) == 0 && S_ISDIR(info.st_mode), true);
  EXPECT_EQ(lstat(dir.File(partial("out.spx", ended[3])).c_str(), &info) == 0 && S_ISLNK(info.st_mode), true);
}

// A run that succeeds puts its output in OUT's place: the earlier file's permissions stay, a link
// keeps leading to the file it named (which now holds the output), and nothing else is left.
TEST(DriverReplacedOutput, TakesTheEarlierFilesPlace) {
  TempDir dir;
  const Bytes speech = HostSamples(SpeechLikeSignal(8000, 1, 8000), 16);
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, speech);
  ASSERT_EQ(SaveThroughModule(dir.File("in.spx"), {}, speech), "");
  mkdir(dir.File("kept").c_str(), 0755);
  const std::string fresh = DriverCommand() + "decode " + ShellQuote(dir.File("in.spx")) + " " + ShellQuote(dir.File("fresh.raw"));
  ASSERT_EQ(RunCommand(fresh).exitCode, 0);
  for (const char* command : {"encode --quiet in.wav", "decode in.spx --format raw"}) {
    const std::string arguments = WithPaths(command, dir, {"in.wav", "in.spx"});
    for (const bool throughLink : {false, true}) {
      SCOPED_TRACE(std::string(command) + (throughLink ? " through a link" : ""));
      const std::string file = dir.File("kept/old.spx"), out = throughLink ? dir.File("link.spx") : file;
      WriteFileBytes(file, Text("a file the user keeps"));
      chmod(file.c_str(), 0640);
      if (throughLink) {
        ASSERT_EQ(symlink(file.c_str(), out.c_str()), 0);
      }
      const CommandResult run = RunCommand(DriverCommand() + arguments + " " + ShellQuote(out));
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      const Bytes written = ReadFileBytes(file);
      ASSERT_GT(written.size(), 1000u);
      if (std::string(command)[0] == 'e') {
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "OggS");
      } else {  // the same samples as a decode to a new file
        EXPECT_EQ(written, ReadFileBytes(dir.File("fresh.raw")));
      }
      struct stat info;
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
      if (throughLink) {
        EXPECT_EQ(lstat(out.c_str(), &info) == 0 && S_ISLNK(info.st_mode), true) << "still a link";
      }
      EXPECT_EQ(FolderNames(dir.File("kept")), std::vector<std::string>{"old.spx"});
      unlink(out.c_str());
      unlink(file.c_str());
    }
  }
}

}  // namespace
