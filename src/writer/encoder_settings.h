// The encoder settings a save is made with: what the settings dialog offers and the options
// word carries between host and module.
#pragma once

namespace speexflt {

// Quality and complexity each run from 0 to kMaxSetting.
constexpr int kMaxSetting = 10;

// A value-initialised EncoderSettings is the default: the one place that states it.
struct EncoderSettings {
  int quality = 8;     // 0..10 (a stored word can read up to 15)
  int complexity = 3;  // 0..10 (the same)
  bool vbr = false;    // variable bitrate
  bool vad = false;    // voice activity detection
  bool dtx = false;    // discontinuous transmission

  friend constexpr bool operator==(const EncoderSettings& a, const EncoderSettings& b) {
    return a.quality == b.quality && a.complexity == b.complexity && a.vbr == b.vbr &&
           a.vad == b.vad && a.dtx == b.dtx;
  }
};

}  // namespace speexflt
