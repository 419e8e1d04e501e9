// The failing allocator over a loaded Windows module (failing_allocator.h): its import table's
// entries for the C runtime's heap and for global memory are pointed at the versions below, which
// fail when told to and count the module's live blocks, and otherwise call the system's own. Its
// C++ allocations, libogg's and libspeex's all reach the heap through those imports (the runtime
// is linked into the module), and its session blocks come from GlobalAlloc, so the sweep covers
// what the native sweep covers, in the DLL as the host loads it. The host's own allocations go
// through its own imports and are neither failed nor counted.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failing_allocator.h"

using failing_allocator::Counted;
using failing_allocator::ShouldFail;

namespace {

void* __cdecl FailingMalloc(size_t size) { return ShouldFail() ? nullptr : Counted(std::malloc(size)); }

void* __cdecl FailingCalloc(size_t count, size_t size) {
  return ShouldFail() ? nullptr : Counted(std::calloc(count, size));
}

void __cdecl FailingFree(void* block) {
  if (block == nullptr) return;
  failing_allocator::Freed();
  std::free(block);
}

void* __cdecl FailingRealloc(void* block, size_t size) {
  if (block == nullptr) return FailingMalloc(size);
  if (size == 0) {
    FailingFree(block);
    return nullptr;
  }
  if (ShouldFail()) return nullptr;  // the old block stays valid, as realloc promises
  void* grown = std::realloc(block, size);
  if (grown == nullptr) failing_allocator::Refused();
  return grown;
}

HGLOBAL WINAPI FailingGlobalAlloc(UINT flags, SIZE_T bytes) {
  if (ShouldFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Counted when given; a refusal here is no heap allocation refused.
  HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block != nullptr) failing_allocator::Allocated();
  return block;
}

HGLOBAL WINAPI FailingGlobalFree(HGLOBAL block) {
  HGLOBAL left = GlobalFree(block);
  if (block != nullptr && left == nullptr) failing_allocator::Freed();
  return left;
}

struct Replacement {
  const char* library;
  const char* name;
  void* function;
  bool replaced;
};

}  // namespace

namespace failing_allocator {

bool TakeOverImports(HMODULE module) {
  Replacement replacements[] = {
      {"msvcrt.dll", "malloc", reinterpret_cast<void*>(FailingMalloc), false},
      {"msvcrt.dll", "calloc", reinterpret_cast<void*>(FailingCalloc), false},
      {"msvcrt.dll", "realloc", reinterpret_cast<void*>(FailingRealloc), false},
      {"msvcrt.dll", "free", reinterpret_cast<void*>(FailingFree), false},
      {"kernel32.dll", "GlobalAlloc", reinterpret_cast<void*>(FailingGlobalAlloc), false},
      {"kernel32.dll", "GlobalFree", reinterpret_cast<void*>(FailingGlobalFree), false},
  };
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    const char* libraryName = reinterpret_cast<const char*>(base + library->Name);
    // The names the module imports, and beside them the addresses the loader filled in.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (Replacement& replacement : replacements) {
        if (_stricmp(libraryName, replacement.library) != 0 ||
            std::strcmp(reinterpret_cast<const char*>(byName->Name), replacement.name) != 0)
          continue;
        DWORD protection = 0;
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement.function);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        replacement.replaced = true;
      }
    }
  }
  bool all = true;
  for (const Replacement& replacement : replacements) {
    if (replacement.replaced) continue;
    std::fprintf(stderr, "the module imports no %s from %s\n", replacement.name, replacement.library);
    all = false;
  }
  return all;
}

}  // namespace failing_allocator
