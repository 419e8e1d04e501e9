// Why a reader refused a file, or why its decoding stopped short. The reader keeps the latest
// one (SpeexStreamReader::failure()); the entry points only ever turn a failure into the host's
// 0 result, and show no text. Memory running out is no failure value: it travels as
// std::bad_alloc (README, "Layout").
#pragma once

#include <cstdint>

namespace speexflt {

enum class ReadFailure : uint8_t {
  kNone,
  kNotSpeex,          // the data ended before any chain began
  kCannotReadHeader,  // a chain's first packet is not a Speex header
  kNoSuchMode,        // a header names a mode beyond libspeex's list
  kNewerVersion,      // a header's bitstream version is above its mode's
  kOlderVersion,      // a header's bitstream version is below its mode's
  kNoDecoder,         // libspeex gave no decoder state for a chain
  kCannotRewind,      // the stream could not go back to its start after the scan
};

}  // namespace speexflt
