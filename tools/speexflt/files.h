// Files as the driver's commands meet them: why a file cannot be read or created, in the
// operating system's words, and the checks that keep a command from destroying a user's file.
#pragma once

#include <string>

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

// An output path as a command found it before writing, so that a failed run takes back what it
// made and nothing else. The run created the output only if its name named nothing before;
// a file that was there (a device, a link, or a file the run wrote over) is never removed, as
// removing it would lose more than the failed run did.
class OutputGuard {
 public:
  explicit OutputGuard(std::string path);

  // After a failed run: removes the output if this run created it. Returns what the error
  // message adds about the file: "; <path> was removed", "; <path> was there before and is left
  // as the failed run wrote it", or "" when there is no file.
  std::string Discard() const;

 private:
  std::string path_;
  bool existed_;
};
