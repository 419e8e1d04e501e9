// Progress of long encodes and decodes on stderr, shown only when stderr is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define SPEEXFLT_ISATTY _isatty
#define SPEEXFLT_FILENO _fileno
#else
#include <unistd.h>
#define SPEEXFLT_ISATTY isatty
#define SPEEXFLT_FILENO fileno
#endif

class Progress {
 public:
  // total: the expected number of bytes, or 0 when unknown.
  Progress(const char* verb, int64_t total)
      : verb_(verb), total_(total), shown_(SPEEXFLT_ISATTY(SPEEXFLT_FILENO(stderr)) != 0) {}
  ~Progress() {
    if (shown_ && printed_) std::fprintf(stderr, "\n");
  }

  void Update(int64_t done) {
    if (!shown_) return;
    const int64_t step = done >> 20;  // redraw once per MiB at most
    if (printed_ && step == lastStep_) return;
    lastStep_ = step;
    printed_ = true;
    if (total_ > 0)
      std::fprintf(stderr, "\r%s %3d%%", verb_, static_cast<int>(done * 100 / total_));
    else
      std::fprintf(stderr, "\r%s %lld MiB", verb_, static_cast<long long>(step));
    std::fflush(stderr);
  }

 private:
  const char* verb_;
  int64_t total_;
  bool shown_;
  bool printed_ = false;
  int64_t lastStep_ = -1;
};
