// The whole read path from bytes: construct a reader (the scan), run every chain query, decode
// every frame, tear down. Most inputs get their page checksums repaired first, so that mutations
// reach the scan and the decoder instead of stopping at libogg's CRC check. What the scan
// counted must be what decoding delivers, and each chain must declare within the rule; anything
// else stops the fuzzer as a crash does.
#include <cstdint>
#include <memory>
#include <vector>

#include "reader/chain_scan.h"
#include "reader/stream_reader.h"
#include "memory_byte_stream.h"
#include "ogg_build.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 7) != 0) FixPageChecksums(&bytes);

  auto reader = std::make_unique<speexflt::SpeexStreamReader>(
      std::make_unique<MemoryByteStream>(bytes.data(), bytes.size()));
  if (reader->opened()) {
    // Every query over every chain, and past them; the results are summed (wrapping) only so
    // that none is optimised away.
    volatile double bitrate = reader->AverageBitrate();
    (void)bitrate;
    uint64_t sink = static_cast<uint64_t>(reader->TotalDurationMs());
    for (int32_t i = -1; i <= reader->ChainCount(); ++i)
      sink += static_cast<uint64_t>(reader->ChainRate(i)) + static_cast<uint64_t>(reader->ChainChannels(i)) +
              static_cast<uint64_t>(reader->ChainSamples(i)) + static_cast<uint64_t>(reader->ChainDurationMs(i)) +
              static_cast<uint64_t>(reader->ChainBytes(i));
    volatile uint64_t keep = sink;
    (void)keep;
    // Exactly the largest frame, on the heap, so that a frame written past it is caught.
    std::unique_ptr<float[]> frame(new float[speexflt::kMaxFrameFloats]);
    int64_t delivered = 0;
    for (int floats; (floats = reader->DecodeNextFrame(frame.get())) > 0;) delivered += floats;
    int64_t counted = 0;
    for (const speexflt::ChainRecord& chain : reader->chains()) {
      counted += chain.deliveredSamples;
      const int64_t slack = speexflt::DeclarationSlack(chain.header);
      if (chain.samples > chain.deliveredSamples || chain.samples < chain.deliveredSamples - slack) __builtin_trap();
    }
    if (counted * reader->DeliveredChannels() != delivered) __builtin_trap();
  }
  return 0;
}
