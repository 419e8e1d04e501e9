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

// fopen, sf_open and the file's size in bytes (-1 when it has none) by a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);
SoundFile OpenSoundFile(const std::string& path, int mode, SF_INFO* info);
int64_t FileBytes(const std::string& path);

// Standard input or output as the driver uses it: in binary mode (on Windows the C library
// would change line ends), whether it is a terminal, and whether it can seek (a file, not a
// pipe: some sound formats must go back to their header at the end).
void UseBinaryMode(std::FILE* stream);
bool IsTerminal(std::FILE* stream);
bool IsSeekable(std::FILE* stream);

// Whether `path` leads to a plain file (not a folder or a device), links followed, as a failed
// open may leave one behind.
bool IsPlainFile(const std::string& path);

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

// An output path as a command found it before writing, so that a failed run takes back what it
// made and nothing else. The run created the output only if its name named nothing before;
// a file that was there (a device, a link, or a file the run wrote over) is never removed, as
// removing it would lose more than the failed run did.
class OutputGuard {
 public:
  explicit OutputGuard(std::string path);

  // After a failed run: removes the output if this run created it. Returns what the error
  // message adds about the file: "; <path> was removed", "; <path> was there before and is left
  // in place", "; <path> is not a plain file and is left in place", or "" when there is no file.
  std::string Discard() const;

  const std::string& path() const { return path_; }
  // Whether the name named nothing before the run, so that a file there now is the run's.
  bool createdByRun() const { return !existed_; }

 private:
  std::string path_;
  bool existed_;
};
