// What WriteFilterOutput and CloseFilterOutput put into the file: page order and flags, packet
// numbers and granules, frame cutting across calls of any size, the held frame, the padded last
// frame and the frames of silence that carry the input through the codec's delay, and the
// packets against a plain libspeex encode loop.
#include <gtest/gtest.h>

#include <speex/speex.h>

#include <algorithm>
#include <random>
#include <cstring>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "host/options_word.h"
#include "ogg_inspect.h"
#include "plain_codec.h"
#include "save_fixtures.h"
#include "writer/output_session.h"

using namespace speexflt;

namespace {

// The 80 header bytes of an 8000 Hz narrowband mono stream without VBR, with the version field
// holding libspeex's own version text.
Bytes NarrowbandHeaderBytes() {
  Bytes header = {0x53, 0x70, 0x65, 0x65, 0x78, 0x20, 0x20, 0x20};
  Bytes version(20, 0);
  const std::string text = LibspeexVersion();
  std::copy(text.begin(), text.end(), version.begin());
  const Bytes fields = {0x01, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x40, 0x1f, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                        0xff, 0xff, 0xff, 0xff, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00};
  return Concat({header, version, fields});
}

const Bytes kCommentPacket = Concat({Le32(33), Text("Encoded with Speex speex-1.2beta3"), Le32(0)});

struct Saved {
  OggFileInfo file;
  int64_t sampleFrames = 0;  // per channel, as given
};

Saved Save(const SaveSettings& settings, int sampleFrames, int seed = 1) {
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const Bytes host = HostSamples(SpeechLikeSignal(settings.rate, settings.channels, sampleFrames, seed),
                                 settings.width);
  const std::string problem = SaveThroughModule(path, settings, host);
  EXPECT_EQ(problem, "");
  return {InspectOggFile(path), sampleFrames};
}

std::vector<Bytes> PacketBytes(const std::vector<OggPacketInfo>& packets) {
  std::vector<Bytes> bytes;
  for (const OggPacketInfo& packet : packets) bytes.push_back(packet.bytes);
  return bytes;
}

// Checks everything a saved stream must show: two header pages, numbered audio packets enough
// to carry the input through the codec's delay, whose pages carry the granules of whole frames
// less the encoder's lookahead, as the reference encoder writes them, up to the exact length,
// and a last packet marked end-of-stream with that length, alone on the last page with the other
// packets whose granule that length caps. A save of no samples is the two header pages alone.
void ExpectWellFormedStream(const Saved& saved, int rate) {
  const int frameSamples = FrameSamplesForRate(rate);
  const int lookahead = EncoderLookaheadForRate(rate);
  const auto granuleOfFrame = [&](int64_t k) {
    return std::min((k + 1) * frameSamples - lookahead, saved.sampleFrames);
  };
  const OggFileInfo& file = saved.file;
  ASSERT_TRUE(file.synced);
  ASSERT_GE(file.pages.size(), 2u);
  ASSERT_GE(file.packets.size(), 2u);

  // Page 0: only the header packet, beginning-of-stream, granule 0. Page 1: only the comment.
  EXPECT_TRUE(file.pages[0].beginsStream);
  EXPECT_EQ(file.pages[0].granule, 0);
  EXPECT_EQ(file.pages[0].packetsCompleted, 1);
  EXPECT_EQ(file.packets[0].page, 0);
  EXPECT_EQ(file.packets[0].bytes.size(), 80u);
  EXPECT_TRUE(file.packets[0].beginsStream);
  EXPECT_FALSE(file.pages[1].beginsStream);
  EXPECT_EQ(file.pages[1].granule, 0);
  EXPECT_EQ(file.pages[1].packetsCompleted, 1);
  EXPECT_EQ(file.packets[1].page, 1);
  EXPECT_EQ(file.packets[1].bytes, kCommentPacket);

  for (size_t i = 0; i < file.pages.size(); ++i) {
    EXPECT_EQ(file.pages[i].serial, file.pages[0].serial);
    EXPECT_EQ(file.pages[i].pageNo, static_cast<int64_t>(i));
    EXPECT_EQ(file.pages[i].beginsStream, i == 0) << "page " << i;
    EXPECT_EQ(file.pages[i].endsStream, i + 1 == file.pages.size())
        << "page " << i << " of " << file.pages.size();
  }

  const std::vector<OggPacketInfo> audio = AudioPackets(file);
  ASSERT_EQ(static_cast<int64_t>(audio.size()), SavedFrames(rate, saved.sampleFrames));
  if (audio.empty()) {
    EXPECT_EQ(file.pages.size(), 2u) << "no samples: the comment page ends the stream";
    return;
  }
  for (size_t k = 0; k < audio.size(); ++k) {
    const OggPacketInfo& packet = audio[k];
    EXPECT_EQ(packet.packetNo, static_cast<int64_t>(k) + 2);
    EXPECT_GE(packet.page, 2) << "audio shares a page with a header";
    EXPECT_LE(packet.bytes.size(), 2000u);
    EXPECT_FALSE(packet.beginsStream);
    const bool last = k + 1 == audio.size();
    EXPECT_EQ(packet.endsStream, last) << "packet " << k;
    // libogg reports a granule for the last packet completed on each page.
    if (packet.granule != -1) {
      EXPECT_EQ(packet.granule, granuleOfFrame(static_cast<int64_t>(k))) << "packet " << k;
    }
  }
  EXPECT_EQ(audio.back().granule, saved.sampleFrames);
  // Every audio page's granule is that of its last packet.
  for (size_t i = 2; i < file.pages.size(); ++i) {
    int64_t last = -1;
    for (size_t k = 0; k < audio.size(); ++k)
      if (audio[k].page == static_cast<int>(i)) last = static_cast<int64_t>(k);
    if (last < 0) continue;  // a page on which no packet ends
    EXPECT_EQ(file.pages[i].granule, granuleOfFrame(last)) << "page " << i;
  }
  EXPECT_EQ(PagingFault(file, rate, saved.sampleFrames), "");
}

TEST(StreamLayout, NarrowbandHeaderPacketMatchesTheExample) {
  const Saved saved = Save({8000, 16, 1, kDefaultOptionsWord, 16000}, 8000 * 3 + 77);
  ASSERT_GE(saved.file.packets.size(), 1u);
  EXPECT_EQ(saved.file.packets[0].bytes, NarrowbandHeaderBytes());
  // The header page is exactly the page header, a one-entry segment table and the 80 bytes.
  EXPECT_EQ(saved.file.pages[0].bytes.size(), 27u + 1 + 80);
  ExpectWellFormedStream(saved, 8000);
}

TEST(StreamLayout, UltraWidebandStereoVbrHeaderDiffersInItsFieldsOnly) {
  const Saved saved = Save({48000, 16, 2, PackOptions({-1, -1, 1, 0, 0}), 16000}, 48000 * 2 + 5);
  ASSERT_GE(saved.file.packets.size(), 1u);
  Bytes expected = NarrowbandHeaderBytes();
  const auto put = [&](size_t offset, const Bytes& value) {
    std::copy(value.begin(), value.end(), expected.begin() + static_cast<long>(offset));
  };
  put(36, {0x80, 0xbb, 0x00, 0x00});  // rate 48000
  put(40, Le32(2));                   // mode
  put(48, Le32(2));                   // nb_channels
  put(56, {0x80, 0x02, 0x00, 0x00});  // frame_size 640
  put(60, Le32(1));                   // vbr
  EXPECT_EQ(saved.file.packets[0].bytes, expected);
  ExpectWellFormedStream(saved, 48000);
}

struct ShapeCase {
  const char* name;
  SaveSettings settings;
  int sampleFrames;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class StreamShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StreamShape, PagesPacketsAndGranulesFollowTheLayout) {
  const ShapeCase& c = GetParam();
  ExpectWellFormedStream(Save(c.settings, c.sampleFrames), c.settings.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamShape,
    ::testing::Values(
        ShapeCase{"WidebandLongWithPartialFrame", {16000, 16, 1, kDefaultOptionsWord, 16000}, 16000 * 6 + 123},
        ShapeCase{"WholeFramesOnly", {8000, 16, 1, kDefaultOptionsWord, 16000}, 160 * 400},
        ShapeCase{"LessThanOneFrame", {32000, 24, 2, kDefaultOptionsWord, 16000}, 333},
        ShapeCase{"OneSample", {8000, 8, 1, kDefaultOptionsWord, 16000}, 1},
        ShapeCase{"NoSamples", {8000, 16, 1, kDefaultOptionsWord, 16000}, 0},
        ShapeCase{"StereoFloatVbrDtx", {22050, 32, 2, PackOptions({4, 2, 1, 1, 1}), 16000}, 22050 * 2 + 9},
        ShapeCase{"EightBitVad", {11025, 8, 1, PackOptions({8, 3, 0, 1, 0}), 4096}, 11025 * 3 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// What a save's sink is given, kept in memory.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(Bytes* bytes) : bytes_(bytes) {}
  bool Write(const void* bytes, size_t count) override {
    const auto* data = static_cast<const uint8_t*>(bytes);
    bytes_->insert(bytes_->end(), data, data + count);
    return true;
  }
  bool Reserve(uint64_t) override { return true; }
  bool Commit() override { return true; }

 private:
  Bytes* bytes_;
};

// What the close writes, which a caller may make room for beforehand: the comment page when no
// frame was encoded yet, and at most kMostAudioPagesAtClose audio pages. Lengths across the end
// of the first audio pages, in the mode with the most packets a page and in the one with the
// largest packets.
TEST(Close, WritesNoMoreAudioPagesThanItsBound) {
  struct Mode {
    SaveSettings settings;
    int firstLength, lastLength, step;
  };
  for (const Mode& mode : {Mode{{8000, 16, 1, PackOptions({0, 3, 1, 0, 0}), 16000}, 1, 30000, 97},
                           Mode{{48000, 16, 2, PackOptions({10, 3, 0, 0, 0}), 16000}, 1, 48000, 331}}) {
    const Bytes host = HostSamples(SpeechLikeSignal(mode.settings.rate, mode.settings.channels, mode.lastLength), 16);
    for (int length = mode.firstLength; length <= mode.lastLength; length += mode.step) {
      SCOPED_TRACE(std::to_string(mode.settings.rate) + " Hz, " + std::to_string(length) + " sample frames");
      // The pages as the session hands them over: a save's file takes its name at the close.
      Bytes written;
      OutputSession session;
      ASSERT_TRUE(session.Open(std::make_unique<MemorySink>(&written), mode.settings.rate, 16,
                               mode.settings.channels, UnpackOptions(mode.settings.options)));
      const size_t bytes = static_cast<size_t>(length) * mode.settings.channels * 2;
      for (size_t offset = 0; offset < bytes; offset += 16000) {
        const int32_t call = static_cast<int32_t>(std::min<size_t>(16000, bytes - offset));
        ASSERT_EQ(session.Write(host.data() + offset, call), call);
      }
      const size_t beforeClose = written.size();
      session.Finish();
      const OggFileInfo file = InspectOgg(written);
      size_t pageStart = 0;
      int audioPages = 0;
      for (size_t i = 0; i < file.pages.size(); ++i) {
        if (pageStart >= beforeClose && i >= 2) ++audioPages;
        pageStart += file.pages[i].bytes.size();
      }
      EXPECT_GE(audioPages, 1);
      EXPECT_LE(audioPages, kMostAudioPagesAtClose);
    }
  }
}

TEST(StreamLayout, WidebandPacketNumbersAndGranulesCountFrames) {
  // Ten whole frames, one per call: the first audio packet is number 2, the tenth number 11,
  // with the granule of its frame less the encoder's lookahead (143 in wideband). One frame of
  // silence follows (wideband delays by 223 samples in all) and ends the stream at 3200.
  const Saved saved = Save({16000, 16, 1, kDefaultOptionsWord, 640}, 320 * 10);
  const std::vector<OggPacketInfo> audio = AudioPackets(saved.file);
  ASSERT_EQ(audio.size(), 11u);
  EXPECT_EQ(audio[0].packetNo, 2);
  EXPECT_EQ(audio[9].packetNo, 11);
  EXPECT_EQ(EncoderLookaheadForRate(16000), 143);
  EXPECT_FALSE(audio[9].endsStream);
  EXPECT_EQ(audio[10].packetNo, 12);
  EXPECT_EQ(audio[10].granule, 3200);
  EXPECT_TRUE(audio[10].endsStream);
}

TEST(StreamLayout, ATrailingPartOfOneSampleIsNotEncoded) {
  TempDir dir;
  const std::string path = dir.File("out.spx");
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), 8000, 16, 2, 0, &chunk, 0);
  ASSERT_NE(session, nullptr);
  const Bytes host = HostSamples(SpeechLikeSignal(8000, 2, 162), 16);
  // One whole frame, one whole sample frame, and half of the next.
  ASSERT_EQ(WriteFilterOutput(session, host.data(), 640 + 4 + 2), 646u);
  CloseFilterOutput(session);
  const std::vector<OggPacketInfo> audio = AudioPackets(InspectOggFile(path));
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio.back().granule, 161);
}

TEST(FirstWrite, OfNoBytesWritesTheHeaderPageAndConfiguresTheEncoder) {
  Bytes written;
  OutputSession session;
  ASSERT_TRUE(session.Open(std::make_unique<MemorySink>(&written), 16000, 16, 1, EncoderSettings{}));
  EXPECT_EQ(session.Write(nullptr, 0), 0);
  // Every page goes to the sink as it is written; the comment page waits for the first frame,
  // since a save of no samples must end with it.
  const OggFileInfo before = InspectOgg(written);
  EXPECT_EQ(before.pages.size(), 1u);
  EXPECT_EQ(before.packets.size(), 1u);
  EXPECT_FALSE(session.failed());
  session.Finish();
  // No samples: the close writes the comment page marked as the end of the stream.
  const OggFileInfo after = InspectOgg(written);
  ASSERT_EQ(after.pages.size(), 2u);
  EXPECT_TRUE(after.pages[1].endsStream);
  EXPECT_EQ(after.pages[1].granule, 0);
  EXPECT_TRUE(AudioPackets(after).empty());
}

// Found by the write fuzzer: an empty call with no buffer while part of a frame is held.
TEST(EmptyWrite, WithNoBufferKeepsTheHeldFrame) {
  TempDir dir;
  const std::string path = dir.File("out.spx");
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), 8000, 16, 1, 0, &chunk, kDefaultOptionsWord);
  ASSERT_NE(session, nullptr);
  const Bytes host = HostSamples(SpeechLikeSignal(8000, 1, 50), 16);
  ASSERT_EQ(WriteFilterOutput(session, host.data(), 100), 100u);
  EXPECT_EQ(WriteFilterOutput(session, nullptr, 0), 0u);
  CloseFilterOutput(session);
  const std::vector<OggPacketInfo> audio = AudioPackets(InspectOggFile(path));
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio.back().granule, 50);
}

// One write call and its result.
struct CallStep {
  LONG bytes;
  DWORD result;
};

struct CallCase {
  const char* name;
  LONG rate;
  DWORD bits;
  DWORD channels;
  std::vector<CallStep> steps;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class WriteCalls : public ::testing::TestWithParam<CallCase> {};

// Every call takes all its bytes, whole frames or not, and the stream ends up holding every
// whole sample frame of them.
TEST_P(WriteCalls, CutFramesAndHoldTheRest) {
  const CallCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("out.spx");
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), c.rate, c.bits, c.channels, 0, &chunk, 0);
  ASSERT_NE(session, nullptr);
  const Bytes host(200000, 0x11);
  size_t offset = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const CallStep& step = c.steps[i];
    EXPECT_EQ(WriteFilterOutput(session, host.data() + offset, step.bytes), step.result) << "call " << i;
    if (step.bytes > 0) offset += static_cast<size_t>(step.bytes);
  }
  CloseFilterOutput(session);
  const int64_t sampleFrames = static_cast<int64_t>(offset) / (c.bits / 8 * c.channels);
  ExpectWellFormedStream({InspectOggFile(path), sampleFrames}, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteCalls,
    ::testing::Values(
        // 320-byte frames: 16000 bytes are exactly 50 frames
        CallCase{"NarrowbandChunk", 8000, 16, 1, {{16000, 16000}, {16000, 16000}}},
        // 1280-byte frames: 12 frames and 640 held; the next call completes the held frame first
        CallCase{"UltraWidebandChunks", 32000, 16, 1, {{16000, 16000}, {16000, 16000}}},
        // fewer bytes than the held frame lacks are held too; exactly what it lacks completes it
        CallCase{"ShortCallsFillTheHeldFrame", 32000, 16, 1,
                 {{16000, 16000}, {100, 100}, {0, 0}, {540, 540}, {1, 1}}},
        // wideband stereo 16-bit: 1280-byte frames
        CallCase{"WidebandStereo", 16000, 16, 2, {{1279, 1279}, {1, 1}, {3840, 3840}}},
        // ultra-wideband mono 24-bit: 1920-byte frames
        CallCase{"TwentyFourBit", 48000, 24, 1, {{16000, 16000}, {1280, 1280}}},
        // a negative count takes nothing and changes nothing
        CallCase{"NegativeCount", 8000, 16, 1, {{500, 500}, {-1, 0}, {140, 140}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CuttingCase {
  const char* name;
  SaveSettings settings;
  int sampleFrames;
};
void PrintTo(const CuttingCase& c, std::ostream* out) { *out << c.name; }

class FrameCutting : public ::testing::TestWithParam<CuttingCase> {};

TEST_P(FrameCutting, AnyCallSizeGivesTheSamePackets) {
  const CuttingCase& c = GetParam();
  SaveSettings settings = c.settings;
  const Saved reference = Save(settings, c.sampleFrames);
  const std::vector<Bytes> want = PacketBytes(AudioPackets(reference.file));
  ASSERT_FALSE(want.empty());
  const int sampleBytes = settings.width / 8 * settings.channels;
  for (int callBytes : {1, 7, 999, 16001, sampleBytes * FrameSamplesForRate(settings.rate),
                        c.sampleFrames * sampleBytes}) {
    settings.callBytes = callBytes;
    const Saved saved = Save(settings, c.sampleFrames);
    EXPECT_EQ(PacketBytes(AudioPackets(saved.file)), want) << "calls of " << callBytes << " bytes";
    ASSERT_FALSE(saved.file.packets.empty());
    EXPECT_EQ(saved.file.packets.back().granule, c.sampleFrames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCutting,
    ::testing::Values(CuttingCase{"NarrowbandMono16", {8000, 16, 1, kDefaultOptionsWord, 16000}, 8000 + 77},
                      CuttingCase{"UltraWidebandStereo24", {44100, 24, 2, kDefaultOptionsWord, 16000}, 44100 / 2 + 3},
                      CuttingCase{"WidebandStereoFloatVbr", {16000, 32, 2, PackOptions({6, 4, 1, 0, 0}), 16000}, 16000 / 2 + 1},
                      CuttingCase{"EightBitMono", {12500, 8, 1, kDefaultOptionsWord, 16000}, 12500 / 2}),
    [](const auto& info) { return std::string(info.param.name); });

// In-band code 14 (5 bits) then SPEEX_INBAND_STEREO (4 bits): 01110 1001...
bool CarriesStereoInformation(const OggPacketInfo& packet) {
  return packet.bytes.size() >= 2 && packet.bytes[0] == 0x74 && (packet.bytes[1] & 0x80) == 0x80;
}

TEST(Stereo, PacketsHoldingSamplesCarryTheInBandStereoInformationAheadOfTheFrame) {
  // Whole frames, and an end inside a frame: the held frame, padded with silence, holds samples
  // too. The frames of silence after them carry the last samples through the codec's delay
  // (223 samples here) and no stereo information, so that the decoder keeps its image.
  for (const int sampleFrames : {3200, 3200 + 250}) {
    SCOPED_TRACE(std::to_string(sampleFrames) + " sample frames");
    const std::vector<OggPacketInfo> stereo = AudioPackets(Save({16000, 16, 2, kDefaultOptionsWord, 16000}, sampleFrames).file);
    const size_t holdingSamples = (static_cast<size_t>(sampleFrames) + 319) / 320;
    ASSERT_EQ(stereo.size(), holdingSamples + 1);
    for (size_t i = 0; i < stereo.size(); ++i)
      EXPECT_EQ(CarriesStereoInformation(stereo[i]), i < holdingSamples) << "packet " << i;
  }
  for (const OggPacketInfo& packet : AudioPackets(Save({16000, 16, 1, kDefaultOptionsWord, 16000}, 3200).file))
    EXPECT_NE(packet.bytes[0] & 0xF8, 0x70);
}

}  // namespace

// GoogleTest finds a printer in the namespace of the type it prints: PlainSettings' is the
// global one.
void PrintTo(const PlainSettings& c, std::ostream* out) {
  *out << c.rate << " Hz, " << c.channels << " ch, q" << c.quality << " c" << c.complexity
       << (c.vbr ? " vbr" : "") << (c.vad ? " vad" : "") << (c.dtx ? " dtx" : "");
}

namespace {

// An independent encoder: libspeex driven directly, frame by frame, with the same requests.
class AgainstPlainLoop : public ::testing::TestWithParam<PlainSettings> {};

TEST_P(AgainstPlainLoop, GivesTheSameAudioPackets) {
  const PlainSettings& c = GetParam();
  const int sampleFrames = c.rate * 2 + 37;
  const std::vector<int16_t> signal = SpeechLikeSignal(c.rate, c.channels, sampleFrames, 3);
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const SaveSettings settings{c.rate, 16, c.channels,
                              PackOptions({c.quality, c.complexity, c.vbr, c.vad, c.dtx}), 16000};
  ASSERT_EQ(SaveThroughModule(path, settings, HostSamples(signal, 16)), "");
  // Silence follows the signal until its last sample has come through encoder and decoder.
  EXPECT_EQ(PacketBytes(AudioPackets(InspectOggFile(path))), PlainEncode(c, signal, CodecDelayForRate(c.rate)));
}

INSTANTIATE_TEST_SUITE_P(Settings, AgainstPlainLoop,
                         ::testing::Values(PlainSettings{8000, 1, 8, 3, false, false, false},
                                           PlainSettings{16000, 1, 8, 3, true, false, false},
                                           PlainSettings{32000, 1, 5, 2, false, true, true},
                                           PlainSettings{48000, 2, 7, 4, true, true, false},
                                           PlainSettings{12500, 2, 0, 0, false, false, false},
                                           PlainSettings{25001, 1, 10, 10, false, false, true},
                                           PlainSettings{6000, 1, 3, 1, true, false, true}));

TEST(HostileInput, AnyFloatBitsStillMakeACompleteStream) {
  // NaNs, infinities, denormals and values far beyond full scale, in every mode, mono and
  // stereo, with and without VBR: the encoder's output is nonsense, but the stream is whole.
  std::mt19937 random(11);
  for (int rate : {8000, 16000, 32000})
    for (int channels : {1, 2})
      for (OptionsWord word : {kDefaultOptionsWord, PackOptions({10, 10, 1, 0, 1})}) {
        const int sampleFrames = rate / 2 + 3;
        Bytes host(static_cast<size_t>(sampleFrames) * channels * 4);
        for (size_t i = 0; i < host.size(); i += 4) {
          uint32_t bits = random();
          if (i % 64 == 0) bits = 0x7F800000u;  // an infinity now and then
          std::memcpy(&host[i], &bits, 4);
        }
        TempDir dir;
        const std::string path = dir.File("out.spx");
        ASSERT_EQ(SaveThroughModule(path, {rate, 32, channels, word, 16000}, host), "");
        ExpectWellFormedStream({InspectOggFile(path), sampleFrames}, rate);
      }
}

}  // namespace
