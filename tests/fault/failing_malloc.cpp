// The process's malloc, calloc, realloc and free, failing and counted (failing_allocator.h).
#include <cstdlib>

#include "failing_allocator.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

using failing_allocator::Counted;
using failing_allocator::ShouldFail;

extern "C" {

void* malloc(size_t size) { return ShouldFail() ? nullptr : Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return ShouldFail() ? nullptr : Counted(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) {
  if (block == nullptr) return malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  if (ShouldFail()) return nullptr;  // the old block stays valid, as realloc promises
  void* grown = __libc_realloc(block, size);
  if (grown == nullptr) failing_allocator::Refused();
  return grown;
}

void free(void* block) {
  if (block == nullptr) return;
  failing_allocator::Freed();
  __libc_free(block);
}

}  // extern "C"
