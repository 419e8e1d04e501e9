// A malloc that can be told to fail: the fault-injection tests replace the process's malloc,
// calloc, realloc and free (and so operator new, libogg's and libspeex's allocations) with
// versions that count live blocks and fail the n-th allocation after arming.
#pragma once

#include <cstddef>

namespace failing_allocator {

// Fails the allocation that comes `skip` allocations from now (0: the very next one), once.
void FailAfter(long skip);
// Stops failing; returns true when the armed failure did happen.
bool Disarm();
// Blocks allocated and not yet freed, over the whole process.
long LiveBlocks();

// While one of these lives, allocations are neither failed nor counted towards the armed
// failure: for calls into a library that does not check its own allocations, whose failures
// no caller could survive.
class Exemption {
 public:
  Exemption();
  ~Exemption();
  Exemption(const Exemption&) = delete;
  Exemption& operator=(const Exemption&) = delete;
};

// Runs `operation` once per allocation it makes, failing each in turn (the first run fails the
// first allocation, and so on), until a run makes no allocation that could fail. `check` is
// called after each run with the run's index and whether a failure was injected.
template <typename Operation, typename Check>
int ForEachAllocation(Operation operation, Check check) {
  int runs = 0;
  for (long skip = 0;; ++skip) {
    FailAfter(skip);
    operation();
    const bool failed = Disarm();
    check(skip, failed);
    ++runs;
    if (!failed) return runs;
  }
}

}  // namespace failing_allocator
