/*
 * Makes the input of a save, runs the save and judges its result. A 16-bit signal becomes host
 * bytes, which go either to a WAV through libsndfile or to the module's open, write and close
 * calls. The pages and packets of the saved file are then checked by arithmetic on the sample
 * count, and resource counts can be taken around it all.
 */
#include "save_fixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/entry_points.h"

Bytes HostSamples(const std::vector<int16_t>& signal, int width) {
  Bytes bytes;
  bytes.reserve(signal.size() * static_cast<size_t>(width / 8));
  for (size_t i = 0; i < signal.size(); ++i) {
    const int32_t sample = signal[i];
    switch (width) {
      case 8:
        // Moves the signed top byte to unsigned: -32768 gives 0, 0 gives 128 and 32767 gives 255.
        bytes.push_back(static_cast<uint8_t>((sample >> 8) + 128));
        break;
      case 16:
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(sample >> 8));
        break;
      case 24: {
        // The low byte depends on the position alone: sample 1 at index 1 gives 256 + 37 = 293,
        // stored as 37, 1, 0. The largest sum, 32767 * 256 + 255, just fits 24 signed bits.
        const uint32_t value = static_cast<uint32_t>(sample * 256 + static_cast<int32_t>(i * 37 % 256));
        for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
        break;
      }
      case 32: {
        // Quarters are exact in a float at this scale, so no rounding blurs a comparison.
        const float value = static_cast<float>(sample) + 0.25f * static_cast<float>(i % 4);
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
        break;
      }
      default:
        throw std::invalid_argument("no host samples of that width");
    }
  }
  return bytes;
}

void WriteHostWav(const std::string& path, int rate, int channels, int width, const Bytes& host) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (width == 8    ? SF_FORMAT_PCM_U8
                                 : width == 16 ? SF_FORMAT_PCM_16
                                 : width == 24 ? SF_FORMAT_PCM_24
                                               : SF_FORMAT_FLOAT);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  if (width == 32) {
    std::vector<float> samples(host.size() / 4);
    std::memcpy(samples.data(), host.data(), samples.size() * 4);
    for (float& sample : samples) sample /= 32768.0f;
    // Counts values over all channels, not sample frames; the raw write below counts bytes.
    sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  } else {
    // WAV stores PCM exactly as the host does: little-endian, 8-bit unsigned.
    sf_write_raw(file, host.data(), static_cast<sf_count_t>(host.size()));
  }
  sf_close(file);
}

std::string SaveThroughModule(const std::string& path, const SaveSettings& settings,
                              const Bytes& host) {
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), settings.rate, static_cast<DWORD>(settings.width),
                                     static_cast<DWORD>(settings.channels),
                                     static_cast<LONG>(host.size()), &chunk, settings.options);
  if (session == nullptr)
    return "open refused " + std::to_string(settings.rate) + " Hz, " +
           std::to_string(settings.width) + " bits, " + std::to_string(settings.channels) +
           " channels";
  std::string problem;
  size_t done = 0;
  // 40000 bytes in calls of 16000 go as 16000, 16000 and 8000. callBytes must be above zero, or
  // done would never advance.
  do {
    const size_t length = std::min(host.size() - done, static_cast<size_t>(settings.callBytes));
    const DWORD taken = WriteFilterOutput(session, host.data() + done, static_cast<LONG>(length));
    if (taken != length) {
      problem = "a call of " + std::to_string(length) + " bytes took " + std::to_string(taken);
      break;
    }
    done += length;
  } while (done < host.size());
  // Reached after a short write too, so a session that opened is closed either way.
  CloseFilterOutput(session);
  return problem;
}

int64_t SavedFrames(int rate, int64_t sampleFrames) {
  if (sampleFrames == 0) return 0;
  const int frame = FrameSamplesForRate(rate);
  // Rounds up to whole frames: if the frame were 160 and the delay 80, 8000 samples would give
  // (8000 + 80 + 159) / 160 = 51.
  return (sampleFrames + CodecDelayForRate(rate) + frame - 1) / frame;
}

std::string PagingFault(const OggFileInfo& file, int rate, int64_t sampleFrames) {
  const int frame = FrameSamplesForRate(rate);
  const std::vector<OggPacketInfo> audio = AudioPackets(file);
  if (audio.empty()) return "";
  const int lastPage = audio.back().page;
  for (size_t k = 0; k < audio.size(); ++k) {
    // With a frame of 160, a lookahead of 40 and 1000 samples, packet 5 ends at 920 and is
    // uncapped, while packet 6 would end at 1080 and is capped. A granule that equals the sample
    // count is not capped.
    const bool capped = static_cast<int64_t>(k + 1) * frame - EncoderLookaheadForRate(rate) > sampleFrames;
    if (capped != (audio[k].page == lastPage))
      return "packet " + std::to_string(k) + (capped ? ", capped, is not on the last page" : " is on the last page uncapped");
  }
  int64_t previous = -1;  // the granule of the last page that completed a packet
  // The last page is left out because its capped granule advances by less than its frames. The
  // first only sets the starting point, having no earlier audio page to be measured from.
  for (int i = audio.front().page; i < lastPage; ++i) {
    const OggPageInfo& page = file.pages[static_cast<size_t>(i)];
    // A page on which no packet ends has no granule of its own to compare.
    if (page.packetsCompleted == 0) continue;
    if (previous >= 0 && page.granule - previous != static_cast<int64_t>(page.packetsCompleted) * frame)
      return "page " + std::to_string(i) + " advances " + std::to_string(page.granule - previous) + " for " +
             std::to_string(page.packetsCompleted) + " frames";
    previous = page.granule;
  }
  return "";
}

// Both counts cover the whole process, so anything else that stays open between two censuses shows
// up as a difference.
ResourceCensus TakeCensus() {
  ResourceCensus census;
  census.blocks = GlobalLiveBlockCount();
  census.descriptors = OpenDescriptorCount();
  return census;
}
