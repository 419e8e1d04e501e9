// Saved files against real peers: over rates, widths, channel counts and encoder flags, every
// file the driver writes through the module passes oggz-validate and decodes with speexdec and
// with ffmpeg, and both give the length that the file's granules and frames make.
//
// A save holds every sample given, delayed by the codec (encoder lookahead plus decoder delay),
// in whole frames; the granules lag the frames by the encoder's lookahead, as the reference
// encoder writes them, and the last granule is the number of sample frames given. The two
// decoders read that differently. ffmpeg decodes every frame and ends the stream at the
// granule: its stream end (start + duration) is the number of sample frames given. speexdec
// trims by the granules: from the first audio page, what its packets hold beyond its granule
// and its decoder's delay (the whole codec delay); from the last packet, what the last page's
// granule leaves of it plus that delay. Over a save of more than one audio page that gives
// exactly the samples given. Only a save shorter than a frame less the encoder's lookahead has
// one audio page (all its packets' granules are capped), which is trimmed only at its end.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ogg_inspect.h"
#include "save_fixtures.h"

namespace {

struct PeerCase {
  const char* name;
  int rate;
  int width;
  int channels;
  const char* flags;
  int sampleFrames;
};
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

// speexdec's length: every frame, less the start it cuts from the first audio page when that is
// not the last page (what the page's packets hold beyond its granule, plus its decoder's delay),
// and the last packet cut to what the last page's granule leaves of it (against the granule of
// the page before), plus its decoder's delay.
int64_t SpeexdecLength(const OggFileInfo& file, int64_t packets, int rate) {
  const int frame = FrameSamplesForRate(rate);
  const int decoderDelay = DecoderDelayForRate(rate);
  const OggPageInfo& first = file.pages.at(2);
  const OggPageInfo& last = file.pages.back();
  int64_t cut = 0;
  const int64_t beyond = first.packetsCompleted * frame - first.granule;
  if (!first.endsStream && first.granule > 0 && beyond > 0) cut = std::min<int64_t>(beyond + decoderDelay, frame);
  const int64_t before = file.pages[file.pages.size() - 2].granule;
  const int64_t kept = last.granule - before - (last.packetsCompleted - 1) * frame + decoderDelay;
  return (packets - 1) * frame + std::clamp<int64_t>(kept, 0, frame) - cut;
}

// "key=value" lines, as ffprobe prints them with -of default=nw=1.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

class PeerMatrix : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerMatrix, EveryFileValidatesAndDecodesToItsExactLength) {
  for (const char* peer : {"oggz-validate", "speexdec", "ffmpeg", "ffprobe"})
    if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
  const PeerCase& c = GetParam();
  TempDir dir;
  const std::string wav = dir.File("in.wav"), spx = dir.File("out.spx"), decoded = dir.File("dec.wav");
  WriteHostWav(wav, c.rate, c.channels, c.width,
               HostSamples(SpeechLikeSignal(c.rate, c.channels, c.sampleFrames, 5), c.width));

  const CommandResult encode = RunCommand(DriverCommand() + "encode " + ShellQuote(wav) + " " +
                                          ShellQuote(spx) + " " + c.flags);
  ASSERT_EQ(encode.exitCode, 0) << encode.errors;
  const int frameSamples = FrameSamplesForRate(c.rate);
  const int64_t packets = SavedFrames(c.rate, c.sampleFrames);
  const OggFileInfo saved = InspectOggFile(spx);
  const std::vector<OggPacketInfo> audio = AudioPackets(saved);
  ASSERT_EQ(static_cast<int64_t>(audio.size()), packets);
  EXPECT_EQ(audio.back().granule, c.sampleFrames);

  const CommandResult validate = RunCommand("oggz-validate " + ShellQuote(spx));
  EXPECT_EQ(validate.exitCode, 0) << validate.output << validate.errors;

  const CommandResult speexdec = RunCommand("speexdec " + ShellQuote(spx) + " " + ShellQuote(decoded));
  ASSERT_EQ(speexdec.exitCode, 0) << speexdec.errors;
  SF_INFO info{};
  SNDFILE* file = sf_open(decoded.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << speexdec.errors;
  sf_close(file);
  EXPECT_EQ(info.samplerate, c.rate);
  EXPECT_EQ(info.channels, c.channels);
  EXPECT_EQ(info.frames, SpeexdecLength(saved, packets, c.rate));
  if (saved.pages.size() > 3) {
    EXPECT_EQ(info.frames, c.sampleFrames) << "gapless over several audio pages";
  }

  const CommandResult probe = RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,sample_rate,channels,start_pts,duration_ts -of default=nw=1 " +
      ShellQuote(spx));
  ASSERT_EQ(probe.exitCode, 0) << probe.errors;
  const auto stream = KeyValues(probe.output);
  EXPECT_EQ(stream.at("codec_name"), "speex");
  EXPECT_EQ(stream.at("sample_rate"), std::to_string(c.rate));
  EXPECT_EQ(stream.at("channels"), std::to_string(c.channels));
  EXPECT_EQ(std::stoll(stream.at("start_pts")) + std::stoll(stream.at("duration_ts")), c.sampleFrames)
      << probe.output;

  // ffmpeg decodes every frame of every packet, the padding included.
  const CommandResult ffmpeg = RunCommand("ffmpeg -v error -i " + ShellQuote(spx) + " -f s16le -");
  ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.errors;
  EXPECT_EQ(ffmpeg.errors, "");
  EXPECT_EQ(static_cast<int64_t>(ffmpeg.output.size()), packets * frameSamples * c.channels * 2);
}

// Every rate; every width with one and two channels; every mode with both; each encoder switch
// alone and in company; whole frames, less than one frame, a single sample; calls cut inside
// samples.
INSTANTIATE_TEST_SUITE_P(
    Covering, PeerMatrix,
    ::testing::Values(
        PeerCase{"Rate6000", 6000, 16, 1, "", 6000 * 4 / 5 + 13},
        PeerCase{"Rate8000EightBitVbr", 8000, 8, 1, "--vbr", 8000 + 1},
        PeerCase{"Rate8000StereoVadDtx", 8000, 16, 2, "--vad --dtx", 8000 + 159},
        PeerCase{"Rate11025StereoLowestQuality", 11025, 24, 2, "--quality 0 --complexity 0 --chunk 7", 11025 * 3 / 4},
        PeerCase{"Rate12500FloatEverySwitch", 12500, 32, 1, "--vbr --vad --dtx", 12500 + 7},
        PeerCase{"Rate12501HighestQuality", 12501, 16, 1, "--quality 10 --complexity 10", 12501},
        PeerCase{"Rate16000WholeFrames", 16000, 16, 1, "", 320 * 50},
        PeerCase{"Rate16000StereoVbr", 16000, 24, 2, "--vbr --quality 3", 16000 + 333},
        PeerCase{"Rate22050EightBitStereoDtx", 22050, 8, 2, "--dtx --chunk 1001", 22050 + 5},
        PeerCase{"Rate25000FloatStereoVad", 25000, 32, 2, "--vad", 25000 - 1},
        PeerCase{"Rate25001StereoVbrDtx", 25001, 16, 2, "--vbr --dtx", 25001 + 640},
        PeerCase{"Rate32000EightBit", 32000, 8, 1, "--quality 5", 32000 + 639},
        PeerCase{"Rate44100VbrVad", 44100, 24, 1, "--vbr --vad", 44100 + 100},
        PeerCase{"Rate48000FloatStereo", 48000, 32, 2, "--chunk 3", 48000 / 2 + 1},
        PeerCase{"Rate48000LessThanAFrame", 48000, 16, 1, "", 100},
        PeerCase{"Rate8000OneSample", 8000, 16, 1, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
