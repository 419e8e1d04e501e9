// An interrupted encode or decode is a failed run: Ctrl-C, SIGTERM or SIGHUP (on Windows Ctrl-C,
// Ctrl-Break or closing the console) removes the temporary file that the run was writing, as a
// failure does, so that OUT stays as it was, and the driver then ends as that interrupt ends a
// program, so that a shell sees 130, 143 or 129.
#pragma once

#include <string>

#include "files.h"

class InterruptGuard {
 public:
  // From here until the guard goes, an interrupt removes the output's temporary file (nothing when
  // it is written in place). An interrupt that the driver was started to ignore (nohup, a
  // background job) stays ignored.
  explicit InterruptGuard(const OutputFile& output);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The output has taken OUT's place: an interrupt from here on leaves it (and still ends the
  // driver).
  void Keep();

  // POSIX: the signal handler removes the temporary file and ends the process at once (unlink and
  // the signal's default action are all it may do there), so this is never true. Windows: the
  // console handler runs on a thread of its own while the module may hold the file open, so it
  // only asks; the loops see this, end the session as a failure does, and call Exit.
  static bool Requested();
  // Ends the process as the interrupt that was requested ends a program.
  [[noreturn]] static void Exit();

 private:
  std::string path_;  // "" when the output is written in place, which is never removed
};
