// The test hosts' start: the module loaded as the editor loads it, and its entry points found by
// their names.
#pragma once

#include <windows.h>

#include <cstdio>

#include "handle_misuse.h"  // ModuleEntries

namespace loaded_module {

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (function == nullptr) std::fprintf(stderr, "the module has no %s\n", name);
  return function != nullptr;
}

// Loads the module and finds every entry point; false, with the reason on stderr, when it cannot.
inline bool Load(const char* path, HMODULE* module, ModuleEntries* entries) {
  *module = LoadLibraryA(path);
  if (*module == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
    return false;
  }
  return Find(*module, "QueryZuzoFilter", entries->query) &&
         Find(*module, "FilterUnderstandsFormat", entries->understandsFormat) &&
         Find(*module, "GetSuggestedSampleType", entries->suggestSampleType) &&
         Find(*module, "OpenFilterOutput", entries->openOutput) &&
         Find(*module, "WriteFilterOutput", entries->write) &&
         Find(*module, "CloseFilterOutput", entries->closeOutput) &&
         Find(*module, "OpenFilterInput", entries->openInput) &&
         Find(*module, "ReadFilterInput", entries->read) &&
         Find(*module, "CloseFilterInput", entries->closeInput) &&
         Find(*module, "FilterGetFileSize", entries->fileSize) &&
         Find(*module, "FilterOptions", entries->options) &&
         Find(*module, "FilterOptionsString", entries->optionsString);
}

}  // namespace loaded_module
