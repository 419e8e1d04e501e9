// Files as the driver's commands meet them: opening them by their names on every platform (on
// Windows through the wide-character calls, so that any name works), why a file cannot be read
// or created, in the operating system's words, and the checks that keep a command from
// destroying a user's file.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The file name that stands for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// A libsndfile handle, closed by its owner (a close whose result matters releases it first).
struct SoundFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// fopen, sf_open and the file's size in bytes (-1 when it has none: no file, a folder, a
// device) by a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);
SoundFile OpenSoundFile(const std::string& path, int mode, SF_INFO* info);
int64_t FileBytes(const std::string& path);

// Standard input or output as the driver uses it: in binary mode (on Windows the C library
// would change line ends), whether it is a terminal, and whether it can seek (a file, not a
// pipe: some sound formats must go back to their header at the end).
void UseBinaryMode(std::FILE* stream);
bool IsTerminal(std::FILE* stream);
bool IsSeekable(std::FILE* stream);

// Whether a path leads to a device (/dev/null, NUL, a terminal) or to a named pipe, which take
// any format and are written in place.
bool IsDevice(const std::string& path);
bool IsNamedPipe(const std::string& path);

// The operating system's reason why `path` cannot be opened for reading ("No such file or
// directory", "Is a directory", "Permission denied", ...), or "" when it can.
std::string WhyUnreadable(const std::string& path);

// The operating system's reason why `path` cannot be created or written over, or "" when it
// can. It asks by opening the path for appending, which changes no file that is there; a file
// that this creates is removed again.
std::string WhyUncreatable(const std::string& path);

// true when both paths name one file (the same device and file number, however they reach it:
// the same name, a symbolic link or a hard link); false when either names no file.
bool IsSameFile(const std::string& first, const std::string& second);
// The same for a path and an open stream (standard input or output).
bool IsSameFile(const std::string& path, std::FILE* stream);

// Where a command writes its output, so that a run that fails or is interrupted destroys no file:
// the run writes a temporary file beside OUT (beside the file that OUT links to, when it is a
// link) and moves it over OUT only once it has succeeded, so OUT is either what it was before or
// the whole new output. The temporary file's name says what it is, "OUT.speexflt-partial-PID",
// in case the system ends the driver outright (SIGKILL, TerminateProcess) and it stays behind;
// the next run onto OUT removes those of processes that are gone.
// Standard output and a name that leads to no plain file (a device such as /dev/null, a pipe, a
// dangling link) cannot be replaced so: they are written in place, and never removed.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file, empty, so that its name is the run's alone, once the temporary
  // files that earlier runs left beside OUT are gone. "" when the output can be written, else why
  // not, in the operating system's words ("No such file or directory" for a folder that is not
  // there, "Permission denied" for a file that may not be written over, and for a folder that
  // takes no new file, with what the folder is needed for).
  std::string Prepare();
  // The name the run writes to: the temporary file, or OUT itself when it is written in place.
  const std::string& writePath() const { return replacing() ? temporary_ : path_; }
  // The temporary file that an interrupt removes; "" when OUT is written in place.
  const std::string& temporary() const { return temporary_; }

  // Whether the output goes to the temporary file, which is a plain file that can be read back.
  bool replacing() const { return !temporary_.empty(); }

  // After a run that succeeded: moves the temporary file over OUT. "" or the one-line error when
  // it could not (the temporary file is then removed and OUT left as it was).
  std::string Commit();
  // After a run that failed: removes the temporary file. Returns what the error message adds
  // about OUT: "; OUT was not created", "; OUT is left as it was", and for an output written in
  // place "; OUT was there before and is left in place"; "" for standard output.
  std::string Discard();

 private:
  std::string path_;
  std::string target_;     // the file that the temporary one replaces: OUT, or where its link leads
  std::string temporary_;  // "" when OUT is written in place
  bool existed_ = false;   // whether OUT named something before the run
};
