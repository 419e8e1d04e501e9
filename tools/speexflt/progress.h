// Progress of long encodes and decodes on stderr, shown only when stderr is a terminal: a
// percentage of the expected total, or the MiB done while the total is unknown. The percentage
// never passes 100: a total that the work outgrows by more than a little was wrong, and the
// count goes on in MiB.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "files.h"

// The percentage to show for `done` bytes of an expected `total` (0: unknown), from 0 to 100,
// or -1 when there is none to show: no total, or one that the work has clearly outgrown.
// `finished` is the end of the work, which is 100% when it came out near the total.
inline int ProgressPercent(int64_t done, int64_t total, bool finished) {
  // Whole frames and the codec's padding take the work a little past the total.
  constexpr int64_t kSlack = int64_t{1} << 20;
  if (total <= 0 || done > total + kSlack) return -1;
  if (finished) return 100;
  return static_cast<int>(std::min(done, total) * 100 / total);
}

class Progress {
 public:
  // total: the expected number of bytes, or 0 when unknown. Nothing is shown unless `wanted`.
  Progress(const char* verb, int64_t total, bool wanted = true)
      : verb_(verb), total_(total), shown_(wanted && IsTerminal(stderr)) {}
  ~Progress() {
    if (printed_) std::fprintf(stderr, "\n");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int64_t done) {
    if (!shown_) return;
    const int64_t step = done >> 20;  // redraw once per MiB at most
    if (printed_ && step == lastStep_) return;
    lastStep_ = step;
    Draw(done, false);
  }

  // The work is complete: 100% (or the MiB done, when there was no total), and the line ends.
  void Finish(int64_t done) {
    if (!shown_) return;
    Draw(done, true);
    std::fprintf(stderr, "\n");
    printed_ = false;
    shown_ = false;
  }

 private:
  void Draw(int64_t done, bool finished) {
    const int percent = ProgressPercent(done, total_, finished);
    if (percent < 0) total_ = 0;  // outgrown: MiB from here on, not a percentage that jumps back
    if (percent >= 0)
      std::fprintf(stderr, "\r%s %3d%%", verb_, percent);
    else
      std::fprintf(stderr, "\r%s %lld MiB   ", verb_, static_cast<long long>(done >> 20));
    std::fflush(stderr);
    printed_ = true;
  }

  const char* verb_;
  int64_t total_;
  bool shown_;
  bool printed_ = false;
  int64_t lastStep_ = -1;
};
