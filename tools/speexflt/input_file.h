// A file opened through the module, as the editor opens one (OpenFilterInput), and closed however
// the command that opened it ends; what the module says of it; and why the module may refuse an
// Ogg file.
#pragma once

#include <string>
#include <vector>

#include "filter_module.h"

class InputFile {
 public:
  explicit InputFile(const FilterModule& module) : module_(module) {}
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // false after a one-line error, with the exit code in *exitCode.
  bool Open(const std::string& path, int* exitCode);
  HGLOBAL handle() const { return handle_; }

  // What the open reported.
  LONG rate = 0;
  WORD bits = 0;
  WORD channels = 0;
  LONG chunk = 0;

 private:
  const FilterModule& module_;
  decltype(&CloseFilterInput) close_ = nullptr;
  HGLOBAL handle_ = nullptr;
};

// The module's description of a file it has open (at most 108 bytes), or "" when it gives none.
std::string Description(const FilterModule& module, HGLOBAL handle);

// Why the module does not open an Ogg file that begins with other streams than a Speex one:
// which ones they are, and, when a Speex stream is among them, how to make a file of it alone.
// "" when the file begins with a Speex stream, or with no Ogg page.
std::string WhyOggFileIsRefused(const std::string& path);
// The same for the codecs of the streams the file begins with, as CheckOggPages found them.
std::string WhyOggFileIsRefused(const std::string& path, const std::vector<std::string>& firstStreams);
