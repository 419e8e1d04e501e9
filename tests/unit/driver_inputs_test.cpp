// encode's inputs besides the sound files that libsndfile reads by their headers: an Ogg Speex
// file, read through the module, hands the module exactly what the module decodes of it; raw
// samples, from a pipe or by name, are the samples of the WAV that decode writes at the same
// width; and a pipe whose header gave a writer's stand-in for its length is read to its end.
#include <gtest/gtest.h>

#include <cstring>

#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

std::vector<Bytes> AudioPacketBytes(const std::string& path) {
  std::vector<Bytes> packets;
  for (const OggPacketInfo& packet : AudioPackets(InspectOggFile(path))) packets.push_back(packet.bytes);
  return packets;
}

struct InputCase {
  int rate, channels;
};

class DriverInputs : public ::testing::TestWithParam<InputCase> {
 protected:
  void SetUp() override {
    const InputCase& c = GetParam();
    rate_ = std::to_string(c.rate);
    channels_ = std::to_string(c.channels);
    ASSERT_EQ(SaveThroughModule(dir_.File("in.spx"), {c.rate, 16, c.channels, 0x80000038u, 16000},
                                HostSamples(SpeechLikeSignal(c.rate, c.channels, c.rate * 3 / 2), 16)),
              "");
  }
  std::string Run(const std::string& words) { return RunCommand(DriverCommand() + words).errors; }
  std::string File(const std::string& name) const { return ShellQuote(dir_.File(name)); }
  std::string Raw() const { return " --rate " + rate_ + " --channels " + channels_; }

  TempDir dir_;
  std::string rate_, channels_;
};

// An Ogg Speex IN gives what the module decodes of it: the same save as of the module's own
// floats, written by decode as .raw and read back by that name.
TEST_P(DriverInputs, OggSpeexGivesTheModulesOwnSamples) {
  ASSERT_EQ(Run("encode --quiet " + File("in.spx") + " " + File("from-speex.spx")), "");
  ASSERT_EQ(Run("decode " + File("in.spx") + " " + File("decoded.raw")), "");
  ASSERT_EQ(Run("encode --quiet " + File("decoded.raw") + " " + File("from-raw.spx") + Raw()), "");
  const std::vector<Bytes> packets = AudioPacketBytes(dir_.File("from-speex.spx"));
  ASSERT_GT(packets.size(), 10u);
  EXPECT_EQ(AudioPacketBytes(dir_.File("from-raw.spx")), packets);
  // Every sample it decodes is in the save: the last granule counts them.
  EXPECT_EQ(LastGranule(ReadFileBytes(dir_.File("from-speex.spx"))),
            static_cast<int64_t>(ReadFileBytes(dir_.File("decoded.raw")).size() / 4 / std::stoul(channels_)));
}

// What decode writes down a pipe, at each width, is encoded again as the WAV of those samples is:
// the same packets. So is a .f32 file by its name.
TEST_P(DriverInputs, RawSamplesAreTheSamplesOfTheirWav) {
  for (const char* bits : {"32", "16", "24"}) {
    SCOPED_TRACE(std::string(bits) + " bits");
    ASSERT_EQ(Run("decode " + File("in.spx") + " " + File("same.wav") + " --bits " + bits), "");
    ASSERT_EQ(Run("encode --quiet " + File("same.wav") + " " + File("from-wav.spx")), "");
    const CommandResult piped = RunCommand(DriverCommand() + "decode " + File("in.spx") + " - --bits " + bits + " | " +
                                           DriverCommand() + "encode --quiet - " + File("from-pipe.spx") + Raw() +
                                           " --bits " + bits);
    ASSERT_EQ(piped.errors, "");
    const std::vector<Bytes> packets = AudioPacketBytes(dir_.File("from-wav.spx"));
    ASSERT_GT(packets.size(), 10u);
    EXPECT_EQ(AudioPacketBytes(dir_.File("from-pipe.spx")), packets);
  }
  ASSERT_EQ(Run("decode " + File("in.spx") + " " + File("same.f32")), "");
  ASSERT_EQ(Run("decode " + File("in.spx") + " " + File("same.wav")), "");
  ASSERT_EQ(Run("encode --quiet " + File("same.f32") + " " + File("from-f32.spx") + Raw()), "");
  ASSERT_EQ(Run("encode --quiet " + File("same.wav") + " " + File("from-wav.spx")), "");
  EXPECT_EQ(AudioPacketBytes(dir_.File("from-f32.spx")), AudioPacketBytes(dir_.File("from-wav.spx")));
}

INSTANTIATE_TEST_SUITE_P(Modes, DriverInputs,
                         ::testing::Values(InputCase{8000, 1}, InputCase{16000, 2}, InputCase{32000, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.channels);
                         });

// A WAV header on a pipe whose data size is a stand-in (sox writes 0x7ffff000 for a length it
// does not know): the samples that go on past it are saved too, and a chunk after the samples,
// as a whole file may have, is no samples. 48 kHz stereo in doubles, the most bytes a second.
TEST(DriverPipeInput, IsReadPastAStandInLengthToItsEnd) {
  TempDir dir;
  constexpr uint32_t kStandIn = 0x7ffff000;
  constexpr int kFrameBytes = 16;
  const Bytes header = Concat({Text("RIFF"), Le32(kStandIn + 36), Text("WAVEfmt "), Le32(16),
                               Bytes{3, 0, 2, 0}, Le32(48000), Le32(48000 * kFrameBytes), Bytes{kFrameBytes, 0, 64, 0},
                               Text("data"), Le32(kStandIn)});
  WriteFileBytes(dir.File("header"), header);
  std::vector<double> tone(48000 * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25 * std::sin(static_cast<double>(i / 2) * 0.05);
  Bytes more(tone.size() * sizeof(double));
  std::memcpy(more.data(), tone.data(), more.size());
  WriteFileBytes(dir.File("more"), more);
  WriteFileBytes(dir.File("chunk"), Concat({Text("LIST"), Le32(12), Text("INFOISFT"), Le32(0)}));
  struct Case {
    const char* tail;
    int64_t frames;
  };
  for (const Case& c : {Case{"more", kStandIn / kFrameBytes + 48000}, Case{"chunk", kStandIn / kFrameBytes}}) {
    SCOPED_TRACE(c.tail);
    const std::string out = dir.File("out.spx");
    const CommandResult run = RunCommand("{ cat " + ShellQuote(dir.File("header")) + "; head -c " + std::to_string(kStandIn) +
                                         " /dev/zero; cat " + ShellQuote(dir.File(c.tail)) + "; } | " + DriverCommand() +
                                         "encode --quiet --quality 0 --complexity 0 - " + ShellQuote(out));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(LastGranule(ReadFileBytes(out)), c.frames);
  }
}

}  // namespace
