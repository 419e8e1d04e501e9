// decode and a damaged file: when the module delivers clearly less than it declared, decode says
// so on stderr and still exits 0 with what was decoded; a whole file never draws the warning,
// whoever wrote it (the module in every mode, speexenc, ffmpeg), however short.
#include <gtest/gtest.h>

#include "commands.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

CommandResult Decode(const std::string& in, const std::string& out) {
  return RunCommand(DriverCommand() + "decode " + ShellQuote(in) + " " + ShellQuote(out));
}

TEST(DriverDamage, ClearlyShortIsHalfASecondOrTwoPercent) {
  constexpr int64_t kSecond = 4 * 16000;  // wideband mono
  struct Case {
    int64_t declared, delivered;
    bool shortOfIt;
  };
  for (const Case& c : {Case{8 * kSecond, 8 * kSecond, false}, Case{8 * kSecond, 9 * kSecond, false},
                        Case{8 * kSecond, 8 * kSecond - kSecond / 2, false},
                        Case{8 * kSecond, 8 * kSecond - kSecond / 2 - 4, true},
                        Case{8 * kSecond, 7 * kSecond, true}, Case{8 * kSecond, 0, true}, Case{0, 0, false},
                        Case{100 * kSecond, 98 * kSecond, false}, Case{100 * kSecond, 98 * kSecond - 4, true}}) {
    SCOPED_TRACE(std::to_string(c.declared) + " declared, " + std::to_string(c.delivered) + " delivered");
    EXPECT_EQ(DecodedClearlyShort(c.declared, c.delivered, kSecond), c.shortOfIt);
  }
}

// A page overwritten in the middle of a save: the module skips it and delivers the rest.
TEST(DriverDamage, AnOverwrittenPageIsReported) {
  TempDir dir;
  constexpr int kRate = 16000;
  const Bytes host = HostSamples(SpeechLikeSignal(kRate, 1, 8 * kRate), 16);
  ASSERT_EQ(SaveThroughModule(dir.File("whole.spx"), {kRate, 16, 1, 0x80000038u, 16000}, host), "");
  const OggFileInfo whole = InspectOggFile(dir.File("whole.spx"));
  ASSERT_GE(whole.pages.size(), 6u);
  Bytes damaged = ReadFileBytes(dir.File("whole.spx"));
  size_t at = 0;
  const size_t middle = whole.pages.size() / 2;
  for (size_t i = 0; i < middle; ++i) at += whole.pages[i].bytes.size();
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(at),
            damaged.begin() + static_cast<std::ptrdiff_t>(at + whole.pages[middle].bytes.size()), 0);
  WriteFileBytes(dir.File("damaged.spx"), damaged);

  const CommandResult run = Decode(dir.File("damaged.spx"), dir.File("out.raw"));
  EXPECT_EQ(run.exitCode, 0) << "the module delivered what it could";
  const double decoded = static_cast<double>(ReadFileBytes(dir.File("out.raw")).size()) / (4.0 * kRate);
  EXPECT_LT(decoded, 7.5);
  char want[200];
  std::snprintf(want, sizeof want,
                "speexflt: warning: %s declares 8.0 s, %.1f s could be decoded: the file may be damaged\n",
                dir.File("damaged.spx").c_str(), decoded);
  EXPECT_EQ(run.errors, want);

  const CommandResult quiet = RunCommand(DriverCommand() + "decode --quiet " + ShellQuote(dir.File("damaged.spx")) +
                                         " " + ShellQuote(dir.File("out.raw")));
  EXPECT_EQ(quiet.errors, want) << "--quiet leaves out progress, not a warning";
}

struct WholeCase {
  const char* name;
  const char* writer;  // "module", "speexenc" or "ffmpeg"
  int rate, channels, frames;
  const char* flags;   // the writer's
};
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class DriverWholeFile : public ::testing::TestWithParam<WholeCase> {};

TEST_P(DriverWholeFile, DecodesWithoutAWarning) {
  const WholeCase& c = GetParam();
  TempDir dir;
  const std::string wav = dir.File("in.wav"), spx = dir.File("in.spx");
  WriteWav16(wav, c.rate, c.channels, SpeechLikeSignal(c.rate, c.channels, c.frames, 3));
  const std::string writer = c.writer;
  std::string command;
  if (writer == "module")
    command = DriverCommand() + "encode --quiet " + ShellQuote(wav) + " " + ShellQuote(spx) + " " + c.flags;
  else if (writer == "speexenc")
    command = "speexenc " + std::string(c.flags) + " " + ShellQuote(wav) + " " + ShellQuote(spx);
  else
    command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(wav) + " -c:a libspeex " +
              c.flags + " -f ogg " + ShellQuote(spx);
  const CommandResult saved = RunCommand(command);
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;
  const CommandResult run = Decode(spx, dir.File("out.raw"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverWholeFile,
    ::testing::Values(
        WholeCase{"ModuleNarrowband", "module", 8000, 1, 24000, ""},
        WholeCase{"ModuleNarrowbandStereoVbr", "module", 8000, 2, 24000, "--vbr --quality 2"},
        WholeCase{"ModuleWidebandVadDtx", "module", 16000, 1, 48000, "--vad --dtx"},
        WholeCase{"ModuleWidebandStereoTen", "module", 22050, 2, 30000, "--quality 10 --complexity 10"},
        WholeCase{"ModuleUltraWidebandStereoTen", "module", 32000, 2, 96000, "--quality 10"},
        WholeCase{"ModuleUltraWidebandVbr", "module", 48000, 1, 96000, "--vbr"},
        WholeCase{"ModuleOneSample", "module", 32000, 2, 1, ""},
        WholeCase{"ModuleNoSamples", "module", 8000, 1, 0, ""},
        WholeCase{"SpeexencNarrowband", "speexenc", 8000, 1, 24000, ""},
        WholeCase{"SpeexencWidebandStereoVbr", "speexenc", 16000, 2, 48000, "-w --vbr"},
        WholeCase{"SpeexencUltraWideband", "speexenc", 32000, 1, 96000, "-u --quality 10"},
        WholeCase{"SpeexencShort", "speexenc", 16000, 1, 100, "-w"},
        WholeCase{"FfmpegNarrowbandStereo", "ffmpeg", 8000, 2, 24000, ""},
        WholeCase{"FfmpegWidebandFourFrames", "ffmpeg", 16000, 1, 48000, "-frames_per_packet 4"},
        WholeCase{"FfmpegUltraWidebandVbr", "ffmpeg", 32000, 1, 96000, "-vbr 1 -vad 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
