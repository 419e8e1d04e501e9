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
#include "loaded_module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: handle_misuse_host MODULE.flt FOLDER\n");
    return 2;
  }
  HMODULE module = nullptr;
  ModuleEntries entries{};
  if (!loaded_module::Load(argv[1], &module, &entries)) return 1;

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
