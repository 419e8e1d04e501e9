// Loads a module file by path and finds its entry points by name, as the editor does
// (LoadLibrary/GetProcAddress on Windows, dlopen/dlsym natively).
#pragma once

#include <string>

#include "host/entry_points.h"

class FilterModule {
 public:
  FilterModule() = default;
  ~FilterModule();
  FilterModule(const FilterModule&) = delete;
  FilterModule& operator=(const FilterModule&) = delete;

  // false, with a one-line reason in *error, when the file cannot be loaded.
  bool Load(const std::string& path, std::string* error);
  const std::string& path() const { return path_; }
  // The loaded module's handle (HMODULE on Windows), which some entry points take as an argument.
  void* handle() const { return handle_; }

  // The entry point of that name, typed as the module declares it; nullptr when it is missing.
  template <typename Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(FindSymbol(name));
  }

 private:
  void* FindSymbol(const char* name) const;

  void* handle_ = nullptr;
  std::string path_;
};

// The speex.flt beside the running driver.
std::string DefaultModulePath();
