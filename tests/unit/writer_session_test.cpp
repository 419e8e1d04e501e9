// OpenFilterOutput: which formats open, the mode rule, the session a successful open leaves,
// and that every failed open leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <cstdlib>
#include <set>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "host/options_word.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "writer/output_session.h"

using namespace speexflt;

namespace {

// A value a refused open must leave in place. Being neither zero nor a plausible size, it also
// shows up an open that fails but stores 0 first.
constexpr LONG kUnwritten = -7;  // what the chunk size holds before a call

// Any successful stat counts, so a directory of that name would answer true as well.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// One row of the format table. The bits and channels fields are full DWORDs so that a row can fill
// their high words, and opens is the expectation for the handle, the chunk size and the file
// alike.
struct FormatCase {
  const char* name;
  LONG rate;
  DWORD bits;
  DWORD channels;
  bool opens;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class OpenFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OpenFormat, OpensOnlyWhatItCanEncode) {
  const FormatCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const ResourceCensus before = TakeCensus();
  LONG chunk = kUnwritten;
  HGLOBAL session = OpenFilterOutput(path.c_str(), c.rate, c.bits, c.channels, 0, &chunk,
                                     kDefaultOptionsWord);
  EXPECT_EQ(session != nullptr, c.opens);
  EXPECT_EQ(chunk, c.opens ? kChunkSize : kUnwritten);
  // A refused format creates no file; an open one writes beside the path until the close.
  EXPECT_FALSE(FileExists(path));
  if (session != nullptr) {
    EXPECT_EQ(GlobalFlags(session) & GMEM_LOCKCOUNT, 0u) << "the open left its block locked";
    // The width and channel count are read as given: one frame of them is one frame's samples.
    const size_t frameBytes = 160 * (c.bits & 0xFFFF) / 8 * (c.channels & 0xFFFF);
    const Bytes frame(frameBytes, 0);
    EXPECT_EQ(WriteFilterOutput(session, frame.data(), static_cast<LONG>(frameBytes)), frameBytes);
  }
  CloseFilterOutput(session);
  EXPECT_EQ(TakeCensus(), before);
  EXPECT_EQ(FileExists(path), c.opens);
  if (session != nullptr) {
    const OggFileInfo file = InspectOggFile(path);
    ASSERT_FALSE(file.packets.empty());
    EXPECT_EQ(file.packets.back().granule, 160);
    EXPECT_EQ(ReadLe32(file.packets.front().bytes.data() + 48), c.channels & 0xFFFF);  // nb_channels
  }
}

// Rows come in pairs on either side of a limit. In the high-word rows 0xABCD0010 opens because its
// low word is 16, while 0x00100000 is refused although its high word holds 16. The names become
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFormat,
    ::testing::Values(
        // rates: 6000..48000 inclusive, compared as signed
        FormatCase{"Rate5999", 5999, 16, 1, false}, FormatCase{"Rate6000", 6000, 16, 1, true},
        FormatCase{"Rate48000", 48000, 16, 1, true}, FormatCase{"Rate48001", 48001, 16, 1, false},
        FormatCase{"RateNegative", -8000, 16, 1, false},
        FormatCase{"RateMinimum", INT32_MIN, 16, 1, false},
        // widths: the four the conversion knows
        FormatCase{"Bits7", 8000, 7, 1, false}, FormatCase{"Bits8", 8000, 8, 1, true},
        FormatCase{"Bits12", 8000, 12, 1, false}, FormatCase{"Bits16", 8000, 16, 1, true},
        FormatCase{"Bits20", 8000, 20, 1, false}, FormatCase{"Bits24", 8000, 24, 1, true},
        FormatCase{"Bits31", 8000, 31, 1, false}, FormatCase{"Bits32", 8000, 32, 1, true},
        FormatCase{"Bits33", 8000, 33, 1, false}, FormatCase{"Bits0", 8000, 0, 1, false},
        // only the low 16 bits of width and channel count are read
        FormatCase{"BitsHighWordIgnored", 8000, 0xABCD0010, 1, true},
        FormatCase{"BitsLowWordZero", 8000, 0x00100000, 1, false},
        FormatCase{"ChannelsHighWordIgnored", 8000, 16, 0xFFFF0002, true},
        FormatCase{"ChannelsLowWordZero", 8000, 16, 0x00010000, false},
        // channels: 1 or 2 (0 could never make a frame)
        FormatCase{"Channels0", 8000, 16, 0, false}, FormatCase{"Channels1", 8000, 16, 1, true},
        FormatCase{"Channels2", 8000, 16, 2, true}, FormatCase{"Channels3", 8000, 16, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode's frame length, frameSamples, is used three times: as the size of the write, as the
// header's frame size and as the final granule.
struct ModeCase {
  LONG rate;
  int mode;
  int frameSamples;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.rate << " Hz"; }

class ModeRule : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeRule, ChoosesTheModeByRateAndKeepsTheRateExact) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(ModeForRate(c.rate), c.mode);
  TempDir dir;
  LONG chunk = 0;
  HGLOBAL session =
      OpenFilterOutput(dir.File("out.spx").c_str(), c.rate, 16, 1, 0, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  // One frame of samples of the mode, as the encoder counts its frames.
  const Bytes frame(static_cast<size_t>(c.frameSamples) * 2, 0);
  // Two bytes a sample make the write 320, 640 or 1280 bytes for modes 0, 1 and 2.
  EXPECT_EQ(WriteFilterOutput(session, frame.data(), static_cast<LONG>(frame.size())), frame.size());
  CloseFilterOutput(session);
  const OggFileInfo file = InspectOggFile(dir.File("out.spx"));
  // The header, the comment and at least one audio packet.
  ASSERT_GE(file.packets.size(), 3u);
  const unsigned char* header = file.packets.front().bytes.data();
  EXPECT_EQ(static_cast<int32_t>(ReadLe32(header + 40)), c.mode);
  EXPECT_EQ(static_cast<int32_t>(ReadLe32(header + 36)), c.rate);  // not rounded to the mode's nominal rate
  EXPECT_EQ(static_cast<int32_t>(ReadLe32(header + 56)), c.frameSamples);
  // The silence added at the close does not move the end past the input. In wideband the first
  // frame's granule is 320 - 143 = 177, and the silent frame after it is capped at 320.
  EXPECT_EQ(file.packets.back().granule, c.frameSamples);
}

// Each limit belongs to the lower mode: 12500 is still mode 0 and 12501 the first of mode 1, then
// 25000 and 25001 likewise for mode 2.
INSTANTIATE_TEST_SUITE_P(Boundaries, ModeRule,
                         ::testing::Values(ModeCase{6000, 0, 160}, ModeCase{8000, 0, 160},
                                           ModeCase{12500, 0, 160}, ModeCase{12501, 1, 320},
                                           ModeCase{16000, 1, 320}, ModeCase{25000, 1, 320},
                                           ModeCase{25001, 2, 640}, ModeCase{32000, 2, 640},
                                           ModeCase{48000, 2, 640}));

struct SettingsCase {
  const char* name;
  OptionsWord word;
  int vbr;
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class OpenSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(OpenSettings, TheHeaderRecordsTheVbrSwitchOfTheOptionsWord) {
  const SettingsCase& c = GetParam();
  TempDir dir;
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 16000, 16, 2, 0, &chunk, c.word);
  ASSERT_NE(session, nullptr);
  // No write came before, so the close itself has to put out the header pages read below.
  CloseFilterOutput(session);
  // The encoder requests that carry the rest are the encoder-request tests' business.
  const OggFileInfo file = InspectOggFile(dir.File("out.spx"));
  ASSERT_FALSE(file.packets.empty());
  EXPECT_EQ(static_cast<int>(ReadLe32(file.packets.front().bytes.data() + 60)), c.vbr) << "the header's vbr";
}

// 0x7FFFFFFF sets all bits but the top one and still expects no VBR, while 0x800001FF has the top
// bit and expects it: the other bits count only when the top bit is set. PackOptions takes
// quality, complexity, VBR, VAD and DTX in that order.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenSettings,
    ::testing::Values(SettingsCase{"Default", kDefaultOptionsWord, 0},
                      SettingsCase{"NoValidBit", 0, 0},
                      SettingsCase{"NoValidBitOtherBitsSet", 0x7FFFFFFFu, 0},
                      SettingsCase{"AllOn", PackOptions({10, 10, 1, 1, 1}), 1},
                      SettingsCase{"Low", PackOptions({0, 0, 0, 0, 0}), 0},
                      SettingsCase{"VbrOnly", PackOptions({5, 2, 1, 0, 0}), 1},
                      SettingsCase{"QualityFieldAboveTen", 0x800001FFu, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFilterOutput, LeavesASessionReadyForTheFirstWrite) {
  TempDir dir;
  const std::string path = dir.File("out.spx");
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), 22050, 24, 2, 12345, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ReadFileBytes(path).size(), 0u);  // nothing is written at open
  CloseFilterOutput(session);
  // What the open prepared: the header record and the comment packet.
  const OggFileInfo file = InspectOggFile(path);
  ASSERT_GE(file.packets.size(), 2u);
  const Bytes& header = file.packets[0].bytes;
  EXPECT_EQ(ReadLe32(header.data() + 36), 22050u);  // rate
  EXPECT_EQ(ReadLe32(header.data() + 48), 2u);      // nb_channels
  EXPECT_EQ(ReadLe32(header.data() + 64), 1u);      // frames_per_packet
  // A little-endian length, 33 bytes of text without a terminator, and a zero count of further
  // comments: 41 bytes in all.
  EXPECT_EQ(file.packets[1].bytes, Concat({Le32(33), Text("Encoded with Speex speex-1.2beta3"), Le32(0)}));
}

// The save goes beside an existing file, which keeps its bytes until the close puts the whole
// new stream in its place.
TEST(OpenFilterOutput, LeavesAnExistingFileAsItWasUntilTheClose) {
  TempDir dir;
  const std::string path = dir.File("old.spx");
  WriteFileBytes(path, Bytes(5000, 0x55));
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), 8000, 16, 1, 0, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  const Bytes host = HostSamples(SpeechLikeSignal(8000, 1, 8000), 16);
  EXPECT_EQ(WriteFilterOutput(session, host.data(), static_cast<LONG>(host.size())), host.size());
  EXPECT_EQ(ReadFileBytes(path), Bytes(5000, 0x55));
  CloseFilterOutput(session);
  EXPECT_EQ(AudioPackets(InspectOggFile(path)).back().granule, 8000);
  EXPECT_EQ(RunCommand("ls -A " + ShellQuote(dir.path())).output, "old.spx\n");
}

TEST(OpenFilterOutput, AnUncreatablePathLeavesNothingBehind) {
  TempDir dir;
  const std::string inMissingFolder = dir.File("no-such-folder/out.spx");
  // A missing parent folder, a path that is itself a folder, and an empty path. The census is
  // taken anew for each, so a leak is pinned to its path.
  for (const std::string& path : {inMissingFolder, dir.path(), std::string()}) {
    const ResourceCensus before = TakeCensus();
    LONG chunk = kUnwritten;
    EXPECT_EQ(OpenFilterOutput(path.c_str(), 8000, 16, 1, 0, &chunk, kDefaultOptionsWord), nullptr)
        << "'" << path << "'";
    EXPECT_EQ(chunk, kUnwritten);
    EXPECT_EQ(TakeCensus(), before);
  }
  LONG chunk = kUnwritten;
  // Kept out of the loop because a std::string cannot be built from a null pointer.
  EXPECT_EQ(OpenFilterOutput(nullptr, 8000, 16, 1, 0, &chunk, kDefaultOptionsWord), nullptr);
  EXPECT_EQ(chunk, kUnwritten);
}

// Saves joined one after another must be chains a reader can tell apart, so no two saves share
// a serial: not within a second, not in one process, not across processes.
TEST(OpenFilterOutput, EverySaveGetsASerialOfItsOwn) {
  TempDir dir;
  const Bytes silence(640, 0);
  std::set<uint32_t> serials;
  constexpr int kSaves = 200;
  for (int i = 0; i < kSaves; ++i) {
    // The same name each time, so the next open empties this save; its serial must be read before
    // the loop goes round.
    const std::string path = dir.File("save.spx");
    LONG chunk = 0;
    HGLOBAL session = OpenFilterOutput(path.c_str(), 8000, 16, 1, 0, &chunk, 0);
    ASSERT_NE(session, nullptr);
    WriteFilterOutput(session, silence.data(), 640);
    CloseFilterOutput(session);
    const OggFileInfo file = InspectOggFile(path);
    ASSERT_FALSE(file.pages.empty());
    serials.insert(static_cast<uint32_t>(file.pages[0].serial));
  }
  // A set drops duplicates, so one repeated serial leaves fewer than 200 entries.
  EXPECT_EQ(serials.size(), static_cast<size_t>(kSaves));

  // Processes started one after another, each saving once.
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, silence);
  std::set<uint32_t> processSerials;
  for (int i = 0; i < 8; ++i) {
    const std::string out = dir.File("process" + std::to_string(i) + ".spx");
    // A fresh process starts with fresh statics, so a counter that only tells saves apart within
    // one process would repeat here.
    const CommandResult run =
        RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(out));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    processSerials.insert(static_cast<uint32_t>(InspectOggFile(out).pages.at(0).serial));
  }
  EXPECT_EQ(processSerials.size(), 8u);
}

// The host's C runtime generator is the host's: a save neither seeds nor draws from it.
TEST(OpenFilterOutput, LeavesTheHostsRandomSequenceAlone) {
  TempDir dir;
  std::srand(12345);
  const int first = std::rand(), second = std::rand();
  // Seeding again replays the sequence, and the draw below uses up its first number. If the save
  // seeded or drew, the draw after it would not be the second.
  std::srand(12345);
  EXPECT_EQ(std::rand(), first);
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 8000, 16, 1, 0, &chunk, 0);
  ASSERT_NE(session, nullptr);
  const Bytes silence(640, 0);
  WriteFilterOutput(session, silence.data(), 640);
  CloseFilterOutput(session);
  EXPECT_EQ(std::rand(), second);
}

TEST(SessionHandles, ANullHandleIsRefusedAndEveryCallUnlocksItsBlock) {
  // The buffer and count are valid, so the null handle is the only ground for refusal.
  EXPECT_EQ(WriteFilterOutput(nullptr, reinterpret_cast<const BYTE*>("xx"), 2), 0u);
  CloseFilterOutput(nullptr);  // does nothing

  TempDir dir;
  const ResourceCensus before = TakeCensus();
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), 8000, 16, 1, 0, &chunk, 0);
  ASSERT_NE(session, nullptr);
  const Bytes host = HostSamples(SpeechLikeSignal(8000, 1, 1000), 16);
  // The order walks through the states of the held frame, 320 bytes here: an empty first write, 1
  // byte held, 319 to complete it, a whole frame, then 1000 bytes as three frames with 40 held,
  // and last an empty and a negative count while those are held. Each call reads from the start of
  // the 2000-byte buffer.
  const LONG sizes[] = {0, 1, 319, 320, 1000, 0, -5};
  for (LONG size : sizes) {
    WriteFilterOutput(session, host.data(), size);
    EXPECT_EQ(GlobalFlags(session) & GMEM_LOCKCOUNT, 0u) << "after a call of " << size;
  }
  CloseFilterOutput(session);
  EXPECT_EQ(TakeCensus(), before);
}

}  // namespace
