// decode and a damaged file: when the module delivers clearly less than it declared, or the file's
// pages show bytes that are no page or a last chain without its end, decode says so on stderr and
// still exits 0 with what was decoded; a whole file never draws a warning, whoever wrote it (the
// module in every mode, speexenc, ffmpeg, GStreamer), however short, chained, cut or remuxed.
#include <gtest/gtest.h>

#include "commands.h"
#include "ogg_build.h"
#include "ogg_inspect.h"
#include "page_check.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

CommandResult Decode(const std::string& in, const std::string& out) {
  return RunCommand(DriverCommand() + "decode " + ShellQuote(in) + " " + ShellQuote(out));
}

// The larger of the two allowances applies, and reaching it exactly is not yet short. Of 8 s, 2 %
// is only 0.16 s, so half a second (32000 bytes) may be missing and 4 bytes more is too much. Of
// 100 s, 2 % is 2 s, so 98 s still passes. More than declared, or nothing of nothing, is not short
// either.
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
  // The sum is also the offset at which page number `count` begins, counted from 0. A count beyond
  // the last page gives the length of all pages.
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
std::string MixedWarning(const std::string& path, const std::string& chain2, const std::string& chain1) {
  return "speexflt: warning: " + path + " has a chain at another rate or channel count than its first (chain 2: " +
         chain2 + "; chain 1: " + chain1 +
         "): the module opens the whole file at the first chain's, so it may play at another speed or channel count\n";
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
  // A narrowband second: one full audio page, then the end-of-stream page.
  ASSERT_EQ(SaveThroughModule(dir.File("one.spx"), {8000, 16, 1, 0x80000038u, 16000},
                              HostSamples(SpeechLikeSignal(8000, 1, 8000), 16)),
            "");
  const Bytes one = ReadFileBytes(dir.File("one.spx"));
  ASSERT_EQ(InspectOgg(one).pages.size(), 4u);
  const size_t oneHeaders = PageEnd(InspectOgg(one), 3);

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
      [&](const std::string& path) {
        return UnendedWarning(path) + MixedWarning(path, "16000 Hz, 1 channel", "8000 Hz, 1 channel");
      });

  Bytes overwritten = one;
  std::fill(overwritten.begin() + static_cast<std::ptrdiff_t>(oneHeaders + 30),
            overwritten.begin() + static_cast<std::ptrdiff_t>(oneHeaders + 38), 0x55);
  add("EightBytesOverwrittenInTheEndOfStreamPage", overwritten, [&](const std::string& path) {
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
  // frames counts samples per channel, so frames / rate is the length in seconds.
  int rate, channels, frames;
  const char* flags;   // the writer's
  // What is done to the written file: nothing (""), "cut" (ffmpeg -ss -c copy from the middle),
  // "excerpt" (the same with -t), "remux" (ffmpeg -c copy), "chained" (a module's save of the
  // same input after it).
  const char* then = "";
};
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class DriverWholeFile : public ::testing::TestWithParam<WholeCase> {};

// Writes a WAV, has the case's writer encode it, changes the result if the case asks for it, then
// decodes. The input is undamaged at each stage, so anything on stderr is a false alarm.
TEST_P(DriverWholeFile, DecodesWithoutAWarning) {
  const WholeCase& c = GetParam();
  TempDir dir;
  const std::string wav = dir.File("in.wav"), spx = dir.File("in.spx");
  WriteWav16(wav, c.rate, c.channels, SpeechLikeSignal(c.rate, c.channels, c.frames, 3));
  const std::string writer = c.writer;
  // Stops before the output name, because the module's own cases and the chained ones each add a
  // different one.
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
  // A writer that is not installed fails the test here; the case is not skipped.
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;

  const std::string then = c.then, file = then.empty() ? spx : dir.File("then.spx");
  const std::string copy = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  const double seconds = static_cast<double>(c.frames) / c.rate;
  // These copy the packets without encoding them again, so a cut file starts in the middle of the
  // original stream.
  if (then == "cut" || then == "excerpt" || then == "remux") {
    char range[64] = "";
    // Placed before -i, -ss seeks in the input. For a 10 s file this gives "-ss 4.00", and an
    // excerpt then takes 2.5 s from there. A remux leaves the range empty and copies everything.
    if (then != "remux") std::snprintf(range, sizeof range, "-ss %.2f ", seconds * 0.4);
    const std::string length = then == "excerpt" ? "-t " + std::to_string(seconds / 4) + " " : "";
    saved = RunCommand(copy + range + "-i " + ShellQuote(spx) + " " + length + "-c copy -f ogg " + ShellQuote(file));
  } else if (then == "chained") {
    // The second chain is always a save by the module with default settings, whoever wrote the
    // first, so most chained cases join the streams of two different encoders. The && passes on a
    // failure of that save.
    saved = RunCommand(moduleSave + ShellQuote(dir.File("second.spx")) + " && cat " + ShellQuote(spx) + " " +
                       ShellQuote(dir.File("second.spx")) + " > " + ShellQuote(file));
  }
  // Checks the changing step; where nothing was changed, it sees the writer's result again.
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;
  const CommandResult run = Decode(file, dir.File("out.raw"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
}

// The rows run from plain saves by each writer, with inputs of 0, 1, 100 and 200 samples among
// them, to files that are cut, remuxed or chained. Cuts and excerpts start from 10 s files. The
// names become test names, so they must be unique and hold only letters and digits.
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

// What encode checks of its finished file before it takes OUT's place: whole pages, one Speex
// stream whose end-of-stream page comes last, at the granule of the samples given. Every layout
// of a whole save passes, however its pages fall (its last packet alone on the last page, a save
// of no samples whose end-of-stream mark is on the comment page), and nothing less does.
TEST(DriverSaveCheck, TakesEveryLayoutOfAWholeSaveAndNothingLess) {
  const std::vector<Bytes> audio = EncodeAudioPackets(0, 1, 6, 1);
  const auto stream = [&](size_t packets, bool lastAlone, bool ends, int64_t lastGranule) {
    std::vector<PacketPlan> plan = {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("a save"), 0, false, packets == 0 && ends}};
    for (size_t k = 0; k < packets; ++k) {
      const bool last = k + 1 == packets;
      plan.push_back({audio[k], last ? lastGranule : static_cast<int64_t>(k + 1) * 160 - 40, false, last && ends,
                      last || (lastAlone && k + 2 == packets)});
    }
    return OggPages(7, plan);
  };
  const Bytes whole = stream(6, false, true, 900);
  struct Case {
    const char* name;
    Bytes file;
    int64_t samples;
    const char* problem;  // "" for a whole save
  };
  for (const Case& c : {Case{"AudioPagesEndingInTheEndOfStream", whole, 900, ""},
                        Case{"TheLastPacketAloneOnTheLastPage", stream(6, true, true, 900), 900, ""},
                        Case{"NoSamplesEndingOnTheCommentPage", stream(0, false, true, 0), 0, ""},
                        Case{"NoSamplesInOneFrameOfSilence", stream(1, false, true, 0), 0, ""},
                        Case{"CutInItsLastPage", Bytes(whole.begin(), whole.end() - 10), 900, "bytes are no whole Ogg page"},
                        Case{"BytesAfterItsEnd", Concat({whole, Text("more")}), 900, "bytes are no whole Ogg page"},
                        Case{"WithoutItsEndOfStreamPage", stream(6, false, false, 900), 900, "no end-of-stream page"},
                        Case{"EndingAtAnotherGranule", whole, 901, "it ends at sample 900, not at the 901 samples given"},
                        Case{"TwoStreams", Concat({whole, whole}), 900, "2 Speex streams"},
                        Case{"Empty", Bytes{}, 0, "no Ogg page"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("save.spx"), c.file);
    const std::string problem = WhySaveIsNotWhole(CheckOggPages(dir.File("save.spx")), c.samples);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
