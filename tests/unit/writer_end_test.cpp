// The end of a save. Decoded through the module, a saved file puts every sample the host gave
// at its place after the codec's delay, up to the very last one; and a save of no samples is a
// stream that the module and the peers open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "host/entry_points.h"
#include "host/options_word.h"
#include "module_input.h"
#include "ogg_inspect.h"
#include "plain_codec.h"
#include "save_fixtures.h"

using namespace speexflt;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A rising chirp, whose shape matches itself at one lag only, so that correlation finds the
// delay; its last 8 ms are a loud 1 kHz tone, the part a save used to lose. The right channel
// is the left at two thirds.
std::vector<int16_t> ChirpEndingInATone(int rate, int channels, int sampleFrames) {
  std::vector<int16_t> samples(static_cast<size_t>(sampleFrames) * channels);
  const int toneStart = sampleFrames - rate * 8 / 1000;
  double phase = 0.0;
  for (int i = 0; i < sampleFrames; ++i) {
    const bool tone = i >= toneStart;
    phase += 2 * kPi * (tone ? 1000.0 : 150.0 + 2000.0 * i / rate) / rate;
    const double value = (tone ? 12000.0 : 5000.0) * std::sin(phase);
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(c == 0 ? value : value * 2 / 3));
  }
  return samples;
}

// The lag (0 to maxLag sample frames) at which the output, read from there on, best matches
// the input over sample frames [from, to).
int MeasureDelay(const std::vector<int16_t>& input, const std::vector<float>& output, int channels,
                 int from, int to, int maxLag) {
  int best = -1;
  double bestCorrelation = -2.0;
  const auto count = static_cast<size_t>(to - from) * channels;
  for (int lag = 0; lag <= maxLag; ++lag) {
    const double correlation = Correlation(&input[static_cast<size_t>(from) * channels],
                                           &output[static_cast<size_t>(from + lag) * channels], count);
    if (correlation > bestCorrelation) bestCorrelation = correlation, best = lag;
  }
  return best;
}

// Signal-to-noise ratio in dB of `got` against `want` over `count` values.
double SnrDb(const float* want, const float* got, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count; ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    noise += (static_cast<double>(want[i]) - got[i]) * (static_cast<double>(want[i]) - got[i]);
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

struct EndCase {
  const char* name;
  int rate, channels, sampleFrames;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class SaveEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SaveEnd, EverySampleComesBackInItsPlaceAfterTheCodecsDelay) {
  const EndCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const std::vector<int16_t> input = ChirpEndingInATone(c.rate, c.channels, c.sampleFrames);
  ASSERT_EQ(SaveThroughModule(path, {c.rate, 16, c.channels, kDefaultOptionsWord, 16000}, HostSamples(input, 16)), "");
  const ModuleReading reading = ReadThroughModule(path);
  const std::vector<float>& output = reading.samples;
  EXPECT_EQ(reading.size, static_cast<DWORD>(c.sampleFrames * c.channels * 4)) << "the size counts the samples given";

  // The delay, measured on the chirp, is the one libspeex reports (80, 223, 509 samples).
  const int frame = FrameSamplesForRate(c.rate);
  const int window = c.rate / 50;  // 20 ms
  ASSERT_GE(output.size(), static_cast<size_t>(c.sampleFrames) * c.channels);
  const int delay = MeasureDelay(input, output, c.channels, c.rate / 10, c.sampleFrames - 2 * frame, 2 * frame);
  EXPECT_EQ(delay, CodecDelayForRate(c.rate));

  // Every sample given is there after the delay, the last one included.
  ASSERT_GE(output.size() / c.channels, static_cast<size_t>(c.sampleFrames + delay));
  const size_t tail = static_cast<size_t>(c.sampleFrames - window) * c.channels;
  const size_t count = static_cast<size_t>(window) * c.channels;
  // Over the last 20 ms: what the codec makes of the input when nothing is cut (libspeex on its
  // own, given silence to spare), to the sample...
  const PlainSettings settings{c.rate, c.channels, 8, 3, false, false, false};
  const std::vector<float> uncut = PlainDecode(c.rate, c.channels, PlainEncode(settings, input, 3 * frame));
  const size_t at = tail + static_cast<size_t>(delay) * c.channels;
  EXPECT_GE(SnrDb(&uncut[at], &output[at], count), 30.0);
  // ... and the input's own tone, as closely as the codec renders its waveform (6 to 16 dB
  // SNR here): its shape, in its place.
  EXPECT_GE(Correlation(&input[tail], &output[at], count), 0.9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveEnd,
    ::testing::Values(EndCase{"NarrowbandMonoWholeFrames", 8000, 1, 160 * 50},
                      EndCase{"NarrowbandMonoPartFrame", 8000, 1, 160 * 50 + 37},
                      EndCase{"NarrowbandStereoWholeFrames", 8000, 2, 160 * 50},
                      EndCase{"NarrowbandStereoPartFrame", 8000, 2, 160 * 50 + 159},
                      EndCase{"WidebandMonoWholeFrames", 16000, 1, 320 * 50},
                      EndCase{"WidebandMonoPartFrame", 16000, 1, 320 * 50 + 100},
                      EndCase{"WidebandStereoWholeFrames", 16000, 2, 320 * 50},
                      EndCase{"WidebandStereoPartFrame", 16000, 2, 320 * 50 + 1},
                      EndCase{"UltraWidebandMonoWholeFrames", 32000, 1, 640 * 50},
                      EndCase{"UltraWidebandMonoPartFrame", 32000, 1, 640 * 50 + 131},
                      EndCase{"UltraWidebandStereoWholeFrames", 32000, 2, 640 * 50},
                      EndCase{"UltraWidebandStereoPartFrame", 32000, 2, 640 * 50 + 639}),
    [](const auto& info) { return std::string(info.param.name); });

// Open and close, with no write call or with one of no bytes: the header and comment pages,
// then one frame of silence at granule 0 that ends the stream (ffmpeg refuses a stream with no
// audio packet at all).
TEST(EmptySave, IsAStreamOfNoSamplesThatTheModuleAndThePeersOpen) {
  TempDir dir;
  for (const bool writeCall : {false, true})
    for (const int rate : {8000, 32000}) {
      SCOPED_TRACE(std::to_string(rate) + (writeCall ? " Hz, one empty write call" : " Hz, no write call"));
      const std::string path = dir.File("empty.spx");
      LONG chunk = 0;
      HGLOBAL session = OpenFilterOutput(path.c_str(), rate, 16, 2, 0, &chunk, kDefaultOptionsWord);
      ASSERT_NE(session, nullptr);
      if (writeCall) {
        EXPECT_EQ(WriteFilterOutput(session, nullptr, 0), 0u);
      }
      CloseFilterOutput(session);

      const OggFileInfo file = InspectOggFile(path);
      ASSERT_EQ(file.pages.size(), 3u);
      EXPECT_TRUE(file.pages.back().endsStream);
      const std::vector<OggPacketInfo> audio = AudioPackets(file);
      ASSERT_EQ(audio.size(), 1u);
      EXPECT_EQ(audio[0].granule, 0);
      EXPECT_EQ(FilterUnderstandsFormat(path.c_str()), 1u);
      const ModuleReading reading = ReadThroughModule(path);
      ASSERT_TRUE(reading.opened);
      const std::vector<float>& samples = reading.samples;
      EXPECT_EQ(reading.size, 0u);
      // One frame of the decoder's rendering of silence, the padding: it rounds to 16-bit zeros.
      EXPECT_EQ(samples.size(), static_cast<size_t>(FrameSamplesForRate(rate)) * 2);
      for (float sample : samples) ASSERT_LT(std::fabs(sample), 0.5f);

      for (const char* peer : {"oggz-validate", "speexdec", "ffmpeg"})
        if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
      const CommandResult validate = RunCommand("oggz-validate " + ShellQuote(path));
      EXPECT_EQ(validate.exitCode, 0) << validate.output << validate.errors;
      const CommandResult speexdec = RunCommand("speexdec " + ShellQuote(path) + " " + ShellQuote(dir.File("dec.wav")));
      EXPECT_EQ(speexdec.exitCode, 0) << speexdec.errors;
      const CommandResult ffmpeg = RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -f s16le -");
      EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.errors;
      EXPECT_EQ(ffmpeg.errors, "");
    }
}

}  // namespace
