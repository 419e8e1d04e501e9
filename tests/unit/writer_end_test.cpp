// The end of a save. Decoded through the module, a saved file puts every sample the host gave
// at its place after the codec's delay, up to the very last one; and a save of no samples is a
// stream that the module and the peers open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

// Open and close with no sample given: no write call, one of no bytes, or one of less than a
// sample frame (dropped, as every incomplete one is). The save is its two header pages, the
// comment page marked as the end of the stream: no audio packet, since every reader that
// decodes every frame would play one as samples. The module and speexdec give no samples;
// ffmpeg and GStreamer give none too, and say that there was nothing to decode.
TEST(EmptySave, IsAStreamOfNoSamplesThatTheModuleAndThePeersOpen) {
  TempDir dir;
  const uint8_t partOfASampleFrame[3] = {1, 2, 3};  // 16-bit stereo takes 4 bytes a sample frame
  for (const LONG writeBytes : {-1, 0, 3})
    for (const int rate : {8000, 32000}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " +
                   (writeBytes < 0 ? std::string("no write call") : "a write call of " + std::to_string(writeBytes) + " bytes"));
      const std::string path = dir.File("empty.spx");
      LONG chunk = 0;
      HGLOBAL session = OpenFilterOutput(path.c_str(), rate, 16, 2, 0, &chunk, kDefaultOptionsWord);
      ASSERT_NE(session, nullptr);
      if (writeBytes >= 0) {
        EXPECT_EQ(WriteFilterOutput(session, writeBytes > 0 ? partOfASampleFrame : nullptr, writeBytes),
                  static_cast<DWORD>(writeBytes));
      }
      CloseFilterOutput(session);

      const OggFileInfo file = InspectOggFile(path);
      ASSERT_EQ(file.pages.size(), 2u);
      EXPECT_TRUE(file.pages[1].endsStream);
      EXPECT_EQ(file.pages[1].granule, 0);
      EXPECT_EQ(file.packets.size(), 2u);
      EXPECT_EQ(FilterUnderstandsFormat(path.c_str()), 1u);
      const ModuleReading reading = ReadThroughModule(path);
      ASSERT_TRUE(reading.opened);
      EXPECT_EQ(reading.size, 0u);
      EXPECT_EQ(reading.samples.size(), 0u);

      for (const char* peer : {"oggz-validate", "speexdec", "ffmpeg", "gst-launch-1.0"})
        if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
      const CommandResult validate = RunCommand("oggz-validate " + ShellQuote(path));
      EXPECT_EQ(validate.exitCode, 0) << validate.output << validate.errors;
      const CommandResult speexdec = RunCommand("speexdec " + ShellQuote(path) + " - 2>/dev/null");
      EXPECT_EQ(speexdec.exitCode, 0);
      EXPECT_EQ(speexdec.output, "");
      const CommandResult ffmpeg = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f s16le -");
      EXPECT_EQ(ffmpeg.output, "");
      // GStreamer's decoder reports an error at the end of a stream it decoded nothing of; with
      // the sink prerolling, gst-launch now and then waits on forever after it (a few runs in a
      // hundred on a loaded machine), so the sink does not preroll and a hang cannot stall the suite.
      const CommandResult gstreamer =
          RunCommand("timeout -k 5 60 gst-launch-1.0 -q filesrc location=" + ShellQuote(path) +
                     " ! oggdemux ! speexdec ! audioconvert ! audio/x-raw,format=S16LE ! fdsink fd=1 async=false");
      EXPECT_NE(gstreamer.exitCode, 124) << "gst-launch did not end";
      EXPECT_EQ(gstreamer.output, "");
    }
}

// The stereo image of a save's last milliseconds, as speexdec plays it (trimmed by the granules,
// so the tail is at its place): seconds of speech, then 10 ms of a tone twice as loud on the
// left. Over the last 10 and 5 ms, each channel's level and the left/right balance against the
// input's. The frames that carry the last samples through the codec's delay must not impose an
// image of their own on that tail: it keeps the input's at least as well as speexenc's file of
// the same input, decoded alike.
struct TailImageCase {
  const char* name;
  int rate;
  bool vbr;
  // Beyond 3 s of whole frames: 0, or three quarters of a frame, whose samples then still need
  // a frame of silence to come through the codec's delay.
  int extraSampleFrames;
};
void PrintTo(const TailImageCase& c, std::ostream* out) { *out << c.name; }

std::vector<int16_t> SpeechEndingInALopsidedTone(int rate, int sampleFrames) {
  std::vector<int16_t> samples = SpeechLikeSignal(rate, 2, sampleFrames, 4);
  const int toneStart = sampleFrames - rate / 100;
  for (int i = toneStart; i < sampleFrames; ++i) {
    const double value = 12000.0 * std::sin(2 * kPi * 1000.0 * (i - toneStart) / rate);
    samples[static_cast<size_t>(i) * 2] = static_cast<int16_t>(std::lround(value));
    samples[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(std::lround(value / 2));
  }
  return samples;
}

double ChannelLevelDb(const std::vector<int16_t>& samples, int channel, int from, int to) {
  double energy = 0;
  for (int i = from; i < to; ++i) {
    const double sample = samples[static_cast<size_t>(i) * 2 + channel];
    energy += sample * sample;
  }
  return 10 * std::log10(energy / (to - from) + 1e-9);
}

// The most that the decoded tail's left level, right level or balance is off from the input's,
// over the last 10 ms and the last 5 ms, in dB.
double TailImageErrorDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int rate) {
  const int end = static_cast<int>(input.size() / 2);
  double worst = 0;
  for (const int window : {rate / 100, rate / 200}) {
    const int from = end - window;
    const double left = ChannelLevelDb(decoded, 0, from, end) - ChannelLevelDb(input, 0, from, end);
    const double right = ChannelLevelDb(decoded, 1, from, end) - ChannelLevelDb(input, 1, from, end);
    worst = std::fmax(worst, std::fmax(std::fabs(left), std::fmax(std::fabs(right), std::fabs(left - right))));
  }
  return worst;
}

std::vector<int16_t> SpeexdecStereo(const std::string& path) {
  const CommandResult run = RunCommand("speexdec " + ShellQuote(path) + " - 2>/dev/null");
  EXPECT_EQ(run.exitCode, 0) << "speexdec " << path;
  std::vector<int16_t> samples(run.output.size() / 2);
  std::memcpy(samples.data(), run.output.data(), samples.size() * 2);
  return samples;
}

class StereoTail : public ::testing::TestWithParam<TailImageCase> {};

TEST_P(StereoTail, KeepsTheInputsImageAtLeastAsWellAsSpeexenc) {
  for (const char* peer : {"speexenc", "speexdec"})
    if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
  const TailImageCase& c = GetParam();
  TempDir dir;
  const int sampleFrames = 3 * c.rate + c.extraSampleFrames;
  const std::vector<int16_t> input = SpeechEndingInALopsidedTone(c.rate, sampleFrames);
  const uint32_t options = PackOptions({8, 3, c.vbr, false, false});
  const std::string saved = dir.File("saved.spx"), wav = dir.File("in.wav"), peer = dir.File("peer.spx");
  ASSERT_EQ(SaveThroughModule(saved, {c.rate, 16, 2, options, 16000}, HostSamples(input, 16)), "");
  // speexenc is given the input padded with silence to whole frames: speexdec may play its
  // file of an input that ends inside a frame short of the last samples.
  std::vector<int16_t> padded = input;
  const size_t frameValues = static_cast<size_t>(FrameSamplesForRate(c.rate)) * 2;
  padded.resize((input.size() + frameValues - 1) / frameValues * frameValues, 0);
  WriteWav16(wav, c.rate, 2, padded);
  // The same mode and quality; complexity 3 is speexenc's default and the module's.
  const char* mode = c.rate == 8000 ? "-n" : c.rate == 16000 ? "-w" : "-u";
  const CommandResult speexenc = RunCommand(std::string("speexenc ") + mode + " --quality 8" +
                                            (c.vbr ? " --vbr " : " ") + ShellQuote(wav) + " " + ShellQuote(peer));
  ASSERT_EQ(speexenc.exitCode, 0) << speexenc.errors;

  const std::vector<int16_t> module = SpeexdecStereo(saved), reference = SpeexdecStereo(peer);
  ASSERT_EQ(module.size(), input.size()) << "speexdec plays exactly the samples given";
  ASSERT_GE(reference.size(), input.size());
  const double moduleError = TailImageErrorDb(input, module, c.rate);
  const double referenceError = TailImageErrorDb(input, reference, c.rate);
  std::printf("tail image %s: the module's save %.2f dB off, speexenc's %.2f dB\n", c.name, moduleError,
              referenceError);
  EXPECT_LE(moduleError, referenceError);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StereoTail,
    ::testing::Values(TailImageCase{"NarrowbandCbr", 8000, false, 0},
                      TailImageCase{"NarrowbandVbr", 8000, true, 0},
                      TailImageCase{"NarrowbandCbrPartFrame", 8000, false, 120},
                      TailImageCase{"WidebandCbr", 16000, false, 0},
                      TailImageCase{"WidebandVbr", 16000, true, 0},
                      TailImageCase{"WidebandVbrPartFrame", 16000, true, 240},
                      TailImageCase{"UltraWidebandCbr", 32000, false, 0},
                      TailImageCase{"UltraWidebandVbr", 32000, true, 0},
                      TailImageCase{"UltraWidebandCbrPartFrame", 32000, false, 480}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
