// save_host: one save through the real DLL, called as the editor calls it, onto a path that may
// already hold a file.
//
//   save_host.exe MODULE.flt PATH SECONDS [hold]
//
// Saves SECONDS of a 16 kHz mono 16-bit tone in blocks of the chunk size the open asks for, then
// closes. Prints "open refused", "write failed after N bytes" (the host then closes at once, as
// an editor does after a failed write) or "saved N bytes", each on a line of its own. With
// `hold`, it prints "holding" once every block is written and waits for its standard input to
// end before it closes, so that a test can end the process in the middle of a save.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loaded_module.h"

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "hold") == 0)) {
    std::fprintf(stderr, "usage: save_host MODULE.flt PATH SECONDS [hold]\n");
    return 2;
  }
  HMODULE module = nullptr;
  ModuleEntries entries{};
  if (!loaded_module::Load(argv[1], &module, &entries)) return 1;

  constexpr int kRate = 16000;
  const long samples = static_cast<long>(std::atof(argv[3]) * kRate);
  std::vector<short> tone(static_cast<size_t>(samples));
  for (long i = 0; i < samples; ++i) tone[static_cast<size_t>(i)] = static_cast<short>(8000 * std::sin(i * 0.1));

  LONG chunk = 0;
  HGLOBAL session = entries.openOutput(argv[2], kRate, 16, 1, 0, &chunk, 0);
  if (session == nullptr) {
    std::printf("open refused\n");
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(tone.data());
  const size_t total = tone.size() * sizeof(short);
  for (size_t offset = 0; offset < total; offset += static_cast<size_t>(chunk)) {
    const LONG block = static_cast<LONG>(std::min(total - offset, static_cast<size_t>(chunk)));
    if (entries.write(session, bytes + offset, block) != static_cast<DWORD>(block)) {
      std::printf("write failed after %zu bytes\n", offset);
      entries.closeOutput(session);
      return 0;
    }
  }
  if (argc == 5) {
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  }
  entries.closeOutput(session);
  std::printf("saved %zu bytes\n", total);
  return 0;
}
