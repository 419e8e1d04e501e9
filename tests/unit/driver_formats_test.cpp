// The sound formats as this build's libsndfile has them: encode reads each one by name and from
// standard input redirected from the file, and from a pipe each one that needs no seeking, while
// it refuses the others with the reason and the way out; the help lists exactly what this
// libsndfile reads and what decode writes with it.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>

#include "ogg_inspect.h"
#include "sound_formats.h"
#include "sound_output.h"
#include "test_support.h"

namespace {

std::vector<Bytes> AudioPacketBytes(const std::string& path) {
  std::vector<Bytes> packets;
  for (const OggPacketInfo& packet : AudioPackets(InspectOggFile(path))) packets.push_back(packet.bytes);
  return packets;
}

// Writes a second of speech in the major format, in the first of its subtypes (16-bit PCM
// before the others) that libsndfile both writes and reads back; false when there is none.
bool WriteSample(const std::string& path, int major) {
  std::vector<int> subtypes = {SF_FORMAT_PCM_16};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0) subtypes.push_back(info.format);
  }
  const std::vector<int16_t> signal = SpeechLikeSignal(16000, 1, 16000);
  for (int subtype : subtypes) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = major | subtype;
    if (!sf_format_check(&info)) continue;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) continue;
    sf_writef_short(file, signal.data(), static_cast<sf_count_t>(signal.size()));
    sf_close(file);
    SF_INFO back{};
    SNDFILE* reread = sf_open(path.c_str(), SFM_READ, &back);
    if (reread != nullptr) {
      sf_close(reread);
      return true;
    }
  }
  return false;
}

TEST(DriverFormats, EncodeReadsEachFormatByNameAndFromAPipeWhereNoSeekIsNeeded) {
  TempDir dir;
  const std::string named = dir.File("named.spx"), streamed = dir.File("streamed.spx");
  std::vector<std::string> notWritten;
  for (const SoundFormat& format : ReadableFormats()) {
    SCOPED_TRACE(format.name);
    const std::string in = dir.File("in." + std::to_string(format.format >> 16));
    if (!WriteSample(in, format.format)) {
      notWritten.push_back(format.shortName);
      continue;
    }
    const CommandResult byName =
        RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(in) + " " + ShellQuote(named));
    ASSERT_EQ(byName.exitCode, 0) << byName.errors;
    const std::vector<Bytes> want = AudioPacketBytes(named);
    ASSERT_FALSE(want.empty());

    // Standard input redirected from the file can seek: every format reads as by name, but for
    // those read only by name.
    const CommandResult redirected =
        RunCommand(DriverCommand() + "encode --quiet - " + ShellQuote(streamed) + " < " + ShellQuote(in));
    if (ReadsOnlyByName(format.format)) {
      EXPECT_EQ(redirected.exitCode, 1) << "a format listed as read only by name reads from standard input";
      EXPECT_NE(redirected.errors.find(", and " + format.shortName + " only by the file's name\n"), std::string::npos)
          << redirected.errors;
      continue;
    }
    ASSERT_EQ(redirected.exitCode, 0) << redirected.errors;
    EXPECT_EQ(AudioPacketBytes(streamed), want);
    std::remove(streamed.c_str());

    // libsndfile's open of SDS never returns from a pipe; it is listed as needing a seek. Its
    // open of MPEG from a pipe reads a byte before its header buffer (libsndfile 1.2.0, in
    // mpeg_decode.c), which AddressSanitizer stops.
    if (format.format == SF_FORMAT_SDS || (kSanitizedBuild && format.format == SF_FORMAT_MPEG)) continue;
    const CommandResult piped =
        RunCommand("cat " + ShellQuote(in) + " | " + DriverCommand() + "encode --quiet - " + ShellQuote(streamed));
    if (NeedsSeekableInput(format.format)) {
      EXPECT_EQ(piped.exitCode, 1) << "a format listed as needing a seek reads from a pipe after all";
      EXPECT_NE(piped.errors.find(": name the file, or redirect standard input from it (< FILE)\n"), std::string::npos)
          << piped.errors;
      EXPECT_NE(access(streamed.c_str(), F_OK), 0) << "refused before the output is made";
    } else {
      ASSERT_EQ(piped.exitCode, 0) << "a format that needs a seek is not listed as such: " << piped.errors;
      EXPECT_EQ(AudioPacketBytes(streamed), want) << "read otherwise from a pipe: it needs a seek";
    }
    std::remove(streamed.c_str());
  }
  EXPECT_EQ(notWritten, std::vector<std::string>{}) << "each format is tested";
}

TEST(DriverFormats, TheHelpListsWhatThisLibsndfileReadsAndWrites) {
  const auto help = [](const char* command) {
    std::string text = RunCommand(ShellQuote(DriverPath()) + " " + command + " --help").output;
    std::replace(text.begin(), text.end(), '\n', ' ');  // names wrapped across lines
    return text;
  };
  const std::string encode = help("encode");
  for (const SoundFormat& format : ReadableFormats()) EXPECT_NE(encode.find(format.name), std::string::npos) << format.name;
  EXPECT_NE(encode.find("From a pipe it cannot read " + SeekingFormatList() + ":"), std::string::npos) << encode;
  const std::string decode = help("decode");
  for (const OutputFormat& format : OutputFormats())
    EXPECT_EQ(decode.find("  " + DottedExtensions(format) + "  ") != std::string::npos, CanWrite(format)) << format.name;
}

}  // namespace
