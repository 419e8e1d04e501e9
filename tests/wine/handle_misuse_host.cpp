// handle_misuse_host: the table of handle misuse (tests/support/handle_misuse.h) over the real
// DLL, loaded and called as the editor does, with the system's own global memory.
//
//   handle_misuse_host.exe MODULE.flt FOLDER
//
// Runs every case in FOLDER and prints one line per case, "ok CASE", or "FAIL CASE: PROBLEM" for
// each problem; exits 0 when every case passes. A case that crashes ends the program (exit 5
// under the tests' Wine prefix) after the lines of the cases before it.
#include <windows.h>

#include <cstdio>

#include "handle_misuse.h"

namespace {

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (function == nullptr) std::fprintf(stderr, "handle_misuse_host: the module has no %s\n", name);
  return function != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: handle_misuse_host MODULE.flt FOLDER\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "handle_misuse_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  ModuleEntries entries{};
  const bool found =
      Find(module, "QueryZuzoFilter", entries.query) &&
      Find(module, "FilterUnderstandsFormat", entries.understandsFormat) &&
      Find(module, "GetSuggestedSampleType", entries.suggestSampleType) &&
      Find(module, "OpenFilterOutput", entries.openOutput) &&
      Find(module, "WriteFilterOutput", entries.write) &&
      Find(module, "CloseFilterOutput", entries.closeOutput) &&
      Find(module, "OpenFilterInput", entries.openInput) &&
      Find(module, "ReadFilterInput", entries.read) &&
      Find(module, "CloseFilterInput", entries.closeInput) &&
      Find(module, "FilterGetFileSize", entries.fileSize) &&
      Find(module, "FilterOptions", entries.options) &&
      Find(module, "FilterOptionsString", entries.optionsString);
  if (!found) return 1;

  int status = 0;
  for (const std::string& name : HandleMisuseCases()) {
    const std::vector<std::string> problems = RunHandleMisuseCase(entries, argv[2], name);
    if (problems.empty()) std::printf("ok %s\n", name.c_str());
    for (const std::string& problem : problems) std::printf("FAIL %s: %s\n", name.c_str(), problem.c_str());
    if (!problems.empty()) status = 1;
    std::fflush(stdout);
  }
  return status;
}
