/*
 * Stands in for the process's heap calls and passes them on to glibc's own __libc_ versions, so
 * that an armed countdown can turn one allocation into a null return with ENOMEM. FailAfter sets
 * the countdown, the allocating calls run it down through ShouldFail, and Disarm stops it and
 * tells whether it fired. A count of live blocks is kept alongside.
 */
#include "failing_allocator.h"

#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// Single-threaded tests: plain counters are enough, and they must not allocate themselves.
long countdown = -1;  // -1: not armed
bool injected = false;
long live = 0;
int exemptions = 0;

bool ShouldFail() {
  if (countdown < 0 || exemptions > 0) return false;
  // The count drops on the failing call too: after FailAfter(2) the calls see 2, 1 and 0, the
  // third fails, and the count rests at -1, unarmed.
  if (countdown-- > 0) return false;
  injected = true;
  errno = ENOMEM;
  return true;
}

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

Exemption::Exemption() { ++exemptions; }
Exemption::~Exemption() { --exemptions; }

}  // namespace failing_allocator

extern "C" {

void* malloc(size_t size) {
  if (ShouldFail()) return nullptr;
  void* block = __libc_malloc(size);
  if (block != nullptr) ++live;
  return block;
}

void* calloc(size_t count, size_t size) {
  if (ShouldFail()) return nullptr;
  void* block = __libc_calloc(count, size);
  if (block != nullptr) ++live;
  return block;
}

void* realloc(void* block, size_t size) {
  if (block == nullptr) return malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  if (ShouldFail()) return nullptr;  // the old block stays valid, as realloc promises
  return __libc_realloc(block, size);
}

void free(void* block) {
  if (block == nullptr) return;
  --live;
  __libc_free(block);
}

}  // extern "C"
