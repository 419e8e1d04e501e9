#include "failing_allocator.h"

#include <cerrno>

namespace {

// Single-threaded tests: plain counters are enough, and they must not allocate themselves.
long countdown = -1;  // -1: not armed
bool injected = false;
long live = 0;
long refused = 0;

}  // namespace

namespace failing_allocator {

void FailAfter(long skip) {
  injected = false;
  countdown = skip;
}

bool Disarm() {
  countdown = -1;
  return injected;
}

long LiveBlocks() { return live; }
long RefusedAllocations() { return refused; }

bool ShouldFail() {
  if (countdown < 0) return false;
  if (countdown-- > 0) return false;
  injected = true;
  errno = ENOMEM;
  return true;
}

void Allocated() { ++live; }
void Refused() { ++refused; }
void Freed() { --live; }

}  // namespace failing_allocator
