// The write path through the entry points, as a host drives it: any announced format and options
// word, then write calls of fuzzed sizes, then the close. Now and then the output is a full disk.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/entry_points.h"
#include "scratch_file.h"

namespace {

const std::string& OutputPath() {
  static const std::string path = ScratchPath("write");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Mostly formats the writer takes, so that the fuzzer spends its time encoding.
  const LONG rate = input.ConsumeBool() ? input.ConsumeIntegralInRange<LONG>(5990, 48010)
                                        : input.ConsumeIntegral<LONG>();
  const DWORD bits = input.ConsumeBool() ? 8u * input.ConsumeIntegralInRange<DWORD>(1, 4)
                                         : input.ConsumeIntegral<DWORD>();
  const DWORD channels = input.ConsumeBool() ? input.ConsumeIntegralInRange<DWORD>(1, 2)
                                             : input.ConsumeIntegral<DWORD>();
  const DWORD options = input.ConsumeIntegral<DWORD>();
  const bool fullDisk = input.ConsumeIntegralInRange<int>(0, 15) == 0;

  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(fullDisk ? "/dev/full" : OutputPath().c_str(), rate, bits,
                                     channels, 0, &chunk, options);
  if (session == nullptr) return 0;
  while (input.remaining_bytes() > 0) {
    const size_t block = input.ConsumeIntegralInRange<size_t>(0, 20000);
    const std::vector<uint8_t> samples = input.ConsumeBytes<uint8_t>(block);
    WriteFilterOutput(session, samples.data(), static_cast<LONG>(samples.size()));
  }
  CloseFilterOutput(session);
  return 0;
}
