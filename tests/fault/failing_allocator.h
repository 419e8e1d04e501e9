// An allocator that can be told to fail: the fault-injection tests fail the n-th allocation after
// arming and count the blocks that are live. Natively the fault tests' binary replaces the
// process's malloc, calloc, realloc and free (failing_malloc.cpp), and so operator new and
// libogg's and libspeex's allocations; under Windows the memory faults host takes over those
// imports of the loaded module, and its global memory (failing_imports_windows.cpp), so that the
// real DLL is swept as the host loads it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace failing_allocator {

// Fails the allocation that comes `skip` allocations from now (0: the very next one), once.
void FailAfter(long skip);
// Stops failing; returns true when the armed failure did happen.
bool Disarm();
// Blocks allocated and not yet freed, over the whole process (Windows: by the module).
long LiveBlocks();
// Heap allocations that the system itself could not make (not those failed on purpose).
long RefusedAllocations();

#ifdef _WIN32
// Sends the module's allocations (msvcrt's malloc, calloc, realloc and free, kernel32's
// GlobalAlloc and GlobalFree) through the failing allocator from now on. false, with the reason
// on stderr, when the module lacks one of those imports.
bool TakeOverImports(HMODULE module);
#endif

// For the allocators themselves: whether this allocation is the one to fail (then counted as
// injected); a block the system gave, one it could not give, a block freed.
bool ShouldFail();
void Allocated();
void Refused();
void Freed();
// A new block as the system's allocator gave it (or not), counted.
inline void* Counted(void* block) {
  if (block != nullptr) Allocated();
  else Refused();
  return block;
}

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
