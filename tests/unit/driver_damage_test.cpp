// decode and a damaged file: when the module delivers clearly less than it declared, or the file's
// pages show bytes that are no page or a last chain without its end, decode says so on stderr and
// still exits 0 with what was decoded; a whole file never draws a warning, whoever wrote it (the
// module in every mode, speexenc, ffmpeg, GStreamer), however short, chained, cut or remuxed.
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

// The length of the first `count` pages (2: the two header pages).
size_t PageEnd(const OggFileInfo& file, size_t count) {
  size_t end = 0;
  for (size_t i = 0; i < count && i < file.pages.size(); ++i) end += file.pages[i].bytes.size();
  return end;
}

std::string StrayWarning(const std::string& path, int64_t bytes) {
  return "speexflt: warning: " + path + " has " + std::to_string(bytes) +
         " bytes that are no Ogg page (a damaged page, or bytes between pages): the file may be damaged\n";
}
std::string UnendedWarning(const std::string& path) {
  return "speexflt: warning: " + path + " ends without an end-of-stream page: the file may be cut short\n";
}
std::string ShortWarning(const std::string& path, double declared, double decoded) {
  char line[200];
  std::snprintf(line, sizeof line, "speexflt: warning: %s declares %.1f s, %.1f s could be decoded: the file may be damaged\n",
                path.c_str(), declared, decoded);
  return line;
}

// Damage that the module's declared length does not show (a file cut short declares less as it
// holds less; a page that fails its checksum is skipped whole) is found in the file's pages: each
// case draws exactly its warnings, also with --quiet, and decode still exits 0 with what the
// module could decode.
TEST(DriverDamage, IsReportedByWhatThePagesShow) {
  TempDir dir;
  constexpr int kRate = 16000;
  ASSERT_EQ(SaveThroughModule(dir.File("long.spx"), {kRate, 16, 1, 0x80000038u, 16000},
                              HostSamples(SpeechLikeSignal(kRate, 1, 8 * kRate), 16)),
            "");
  const Bytes whole = ReadFileBytes(dir.File("long.spx"));
  const OggFileInfo pages = InspectOgg(whole);
  ASSERT_GE(pages.pages.size(), 6u);
  // A narrowband second fits one audio page, which carries the end-of-stream mark too.
  ASSERT_EQ(SaveThroughModule(dir.File("one.spx"), {8000, 16, 1, 0x80000038u, 16000},
                              HostSamples(SpeechLikeSignal(8000, 1, 8000), 16)),
            "");
  const Bytes one = ReadFileBytes(dir.File("one.spx"));
  ASSERT_EQ(InspectOgg(one).pages.size(), 3u);
  const size_t oneHeaders = PageEnd(InspectOgg(one), 2);

  struct Case {
    std::string name, path;
    Bytes file;
    std::string warnings;  // but for the one that a short decode draws, which depends on the module
    bool decodesShort;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, Bytes file, auto warnings, bool decodesShort = false) {
    const std::string path = dir.File(std::string(name) + ".spx");
    cases.push_back({name, path, std::move(file), warnings(path), decodesShort});
  };
  const auto prefix = [](const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)); };

  const size_t cut = whole.size() * 6 / 10;  // a download that stopped at 60 %
  size_t wholePages = 0;
  while (PageEnd(pages, wholePages + 1) <= cut) ++wholePages;
  add("ADownloadThatStoppedAt60Percent", prefix(whole, cut), [&](const std::string& path) {
    return StrayWarning(path, static_cast<int64_t>(cut - PageEnd(pages, wholePages))) + UnendedWarning(path);
  });
  add("AFileCutAtAPageBoundary", prefix(whole, PageEnd(pages, 4)),
      [&](const std::string& path) { return UnendedWarning(path); });
  add("AChainedFileWhoseLastChainIsCutShort", Concat({one, prefix(whole, PageEnd(pages, 4))}),
      [&](const std::string& path) { return UnendedWarning(path); });

  Bytes overwritten = one;
  std::fill(overwritten.begin() + static_cast<std::ptrdiff_t>(oneHeaders + 100),
            overwritten.begin() + static_cast<std::ptrdiff_t>(oneHeaders + 108), 0x55);
  add("EightBytesOverwrittenInTheOnlyAudioPage", overwritten, [&](const std::string& path) {
    return StrayWarning(path, static_cast<int64_t>(one.size() - oneHeaders)) + UnendedWarning(path);
  });

  const size_t middle = PageEnd(pages, pages.pages.size() / 2);
  const size_t middleBytes = pages.pages[pages.pages.size() / 2].bytes.size();
  Bytes zeroed = whole;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(middle),
            zeroed.begin() + static_cast<std::ptrdiff_t>(middle + middleBytes), 0);
  add("APageZeroedInTheMiddle", zeroed,
      [&](const std::string& path) { return StrayWarning(path, static_cast<int64_t>(middleBytes)); });

  Bytes between = whole;
  between.insert(between.begin() + static_cast<std::ptrdiff_t>(middle), 100, 'x');
  add("BytesBetweenPages", between, [&](const std::string& path) { return StrayWarning(path, 100); });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c.path, c.file);
    for (const char* quiet : {"", "--quiet "}) {
      const CommandResult run =
          RunCommand(DriverCommand() + "decode " + quiet + ShellQuote(c.path) + " " + ShellQuote(dir.File("out.raw")));
      EXPECT_EQ(run.exitCode, 0) << "the module delivered what it could";
      std::string want = c.warnings;
      if (c.decodesShort) {
        const double decoded = static_cast<double>(ReadFileBytes(dir.File("out.raw")).size()) / (4.0 * kRate);
        EXPECT_LT(decoded, 7.5);
        want += ShortWarning(c.path, 8.0, decoded);
      }
      EXPECT_EQ(run.errors, want) << "--quiet leaves out progress, not a warning";
    }
  }
}

struct WholeCase {
  const char* name;
  const char* writer;  // "module", "speexenc", "ffmpeg" or "gstreamer"
  int rate, channels, frames;
  const char* flags;   // the writer's
  // What is done to the written file: nothing (""), "cut" (ffmpeg -ss -c copy from the middle),
  // "excerpt" (the same with -t), "remux" (ffmpeg -c copy), "chained" (a module's save of the
  // same input after it).
  const char* then = "";
};
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class DriverWholeFile : public ::testing::TestWithParam<WholeCase> {};

TEST_P(DriverWholeFile, DecodesWithoutAWarning) {
  const WholeCase& c = GetParam();
  TempDir dir;
  const std::string wav = dir.File("in.wav"), spx = dir.File("in.spx");
  WriteWav16(wav, c.rate, c.channels, SpeechLikeSignal(c.rate, c.channels, c.frames, 3));
  const std::string writer = c.writer;
  const std::string moduleSave = DriverCommand() + "encode --quiet " + ShellQuote(wav) + " ";
  std::string command;
  if (writer == "module")
    command = moduleSave + ShellQuote(spx) + " " + c.flags;
  else if (writer == "speexenc")
    command = "speexenc " + std::string(c.flags) + " " + ShellQuote(wav) + " " + ShellQuote(spx);
  else if (writer == "ffmpeg")
    command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(wav) + " -c:a libspeex " +
              c.flags + " -f ogg " + ShellQuote(spx);
  else
    command = "gst-launch-1.0 -q filesrc location=" + ShellQuote(wav) + " ! wavparse ! audioconvert ! speexenc " +
              c.flags + " ! oggmux ! filesink location=" + ShellQuote(spx);
  CommandResult saved = RunCommand(command);
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;

  const std::string then = c.then, file = then.empty() ? spx : dir.File("then.spx");
  const std::string copy = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  const double seconds = static_cast<double>(c.frames) / c.rate;
  if (then == "cut" || then == "excerpt" || then == "remux") {
    char range[64] = "";
    if (then != "remux") std::snprintf(range, sizeof range, "-ss %.2f ", seconds * 0.4);
    const std::string length = then == "excerpt" ? "-t " + std::to_string(seconds / 4) + " " : "";
    saved = RunCommand(copy + range + "-i " + ShellQuote(spx) + " " + length + "-c copy -f ogg " + ShellQuote(file));
  } else if (then == "chained") {
    saved = RunCommand(moduleSave + ShellQuote(dir.File("second.spx")) + " && cat " + ShellQuote(spx) + " " +
                       ShellQuote(dir.File("second.spx")) + " > " + ShellQuote(file));
  }
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;
  const CommandResult run = Decode(file, dir.File("out.raw"));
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
        WholeCase{"FfmpegUltraWidebandVbr", "ffmpeg", 32000, 1, 96000, "-vbr 1 -vad 1"},
        WholeCase{"GstreamerWideband", "gstreamer", 16000, 1, 48000, ""},
        WholeCase{"GstreamerNarrowbandStereoVbr", "gstreamer", 8000, 2, 24000, "vbr=true"},
        WholeCase{"GstreamerUltraWidebandShort", "gstreamer", 32000, 1, 200, ""},
        WholeCase{"ModuleCut", "module", 16000, 1, 160000, "", "cut"},
        WholeCase{"ModuleExcerptStereo", "module", 32000, 2, 320000, "", "excerpt"},
        WholeCase{"SpeexencCut", "speexenc", 8000, 1, 80000, "", "cut"},
        WholeCase{"GstreamerCut", "gstreamer", 16000, 2, 160000, "", "cut"},
        WholeCase{"ModuleRemuxed", "module", 16000, 1, 48000, "", "remux"},
        WholeCase{"ModuleChained", "module", 16000, 2, 48000, "", "chained"},
        WholeCase{"SpeexencChained", "speexenc", 16000, 1, 48000, "-w", "chained"},
        WholeCase{"FfmpegChained", "ffmpeg", 8000, 1, 24000, "", "chained"},
        WholeCase{"GstreamerChained", "gstreamer", 32000, 1, 64000, "", "chained"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
