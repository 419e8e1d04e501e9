// info tells a user about the file beside what the module reports: its length by its granule
// positions, its chains, and each chain's own settings and comments from its header and comment
// packets, one "KEY: VALUE # whose" a line, with the module's description last.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ogg_build.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

// Each line's key and value (the value before its " # " comment), in order, up to the
// description, whose lines come back under "description".
std::vector<std::pair<std::string, std::string>> InfoLines(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream text(output);
  bool inDescription = false;
  for (std::string line; std::getline(text, line);) {
    if (inDescription) {
      lines.back().second += (lines.back().second.empty() ? "" : "\n") + line;
      continue;
    }
    const size_t colon = line.find(": ");
    const size_t comment = line.find(" # ");
    const std::string key = line.substr(0, line.find(':'));
    std::string value = colon == std::string::npos || colon > comment ? "" : line.substr(colon + 2, comment - colon - 2);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    lines.emplace_back(key, value);
    inDescription = key == "description";
  }
  return lines;
}

TEST(DriverInfo, TellsEachChainsOwnSettingsAndComments) {
  if (!HaveProgram("speexenc")) GTEST_SKIP() << "no speexenc";
  TempDir dir;
  WriteWav16(dir.File("wide.wav"), 16000, 2, SpeechLikeSignal(16000, 2, 24000));
  ASSERT_EQ(RunCommand("speexenc -w --vbr --nframes 2 --comment 'TITLE=A test' --author me " + ShellQuote(dir.File("wide.wav")) +
                       " " + ShellQuote(dir.File("wide.spx")))
                .exitCode,
            0);
  // A chain of the test's own, whose comment holds a line end.
  ChainPlan narrow = SimpleChain(0, 1, 50, 9);
  const Bytes second = SpeexChain(narrow);
  WriteFileBytes(dir.File("two.spx"), Concat({ReadFileBytes(dir.File("wide.spx")), second}));
  const Bytes withComment = OggPages(5, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("me", {"NOTE=two\nlines"}), 0},
                                         {EncodeAudioPackets(0, 1, 1, 1)[0], 120, false, true}});
  WriteFileBytes(dir.File("three.spx"), Concat({ReadFileBytes(dir.File("two.spx")), withComment}));

  const CommandResult run = RunCommand(DriverCommand() + "info " + ShellQuote(dir.File("three.spx")));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("has 2 chains at another rate or channel count than its first (chain 2: 8000 Hz, 1 channel; "
                            "chain 1: 16000 Hz, 2 channels)"),
            std::string::npos)
      << run.errors;
  const auto lines = InfoLines(run.output);
  std::map<std::string, std::string> values;
  std::vector<std::string> comments;
  for (const auto& [key, value] : lines) {
    if (key.find(".comment") != std::string::npos)
      comments.push_back(key + "=" + value);
    else
      values[key] = value;
  }
  const std::vector<std::string> order = {"rate", "channels", "bits", "bytes", "options", "samples", "duration", "chains"};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(lines[i].first, order[i]);
  EXPECT_EQ(lines.back().first, "description") << "the description's lines come last";
  EXPECT_EQ(values["rate"], "16000");
  EXPECT_EQ(values["chains"], "3");
  EXPECT_EQ(values["samples"], "32120");  // 24000, 8000 and 120 samples
  EXPECT_EQ(values["duration"], "2.515");  // 1.5, 1 and 0.015 s, each chain at its own rate
  // speexenc's chain, as its encoder wrote it: VBR, two frames a packet, its comments.
  EXPECT_EQ(values["chain1.mode"], "wideband (sub-band CELP)");
  EXPECT_EQ(values["chain1.rate"], "16000");
  EXPECT_EQ(values["chain1.channels"], "2");
  EXPECT_EQ(values["chain1.vbr"], "on");
  EXPECT_EQ(values["chain1.frames-per-packet"], "2");
  EXPECT_EQ(values["chain1.samples"], "24000");
  EXPECT_EQ(values["chain2.mode"], "narrowband");
  EXPECT_EQ(values["chain2.vbr"], "off");
  EXPECT_EQ(values["chain2.samples"], "8000");
  EXPECT_EQ(values["chain3.vendor"], "me");
  EXPECT_EQ(comments, (std::vector<std::string>{"chain1.comment=TITLE=A test", "chain1.comment=author=me",
                                                "chain3.comment=NOTE=two\\x0Alines"}));
  // The options word is the module's default for every file, not how this one was saved.
  EXPECT_NE(run.output.find("options: 0x80000038   # the module's, for every file: its default, not the file's: quality "
                            "8, complexity 3, VBR off"),
            std::string::npos)
      << run.output;
  EXPECT_NE(values["description"].find("\nChains: 3\nMode: wideband (sub-band CELP)"), std::string::npos)
      << values["description"];
}

}  // namespace
