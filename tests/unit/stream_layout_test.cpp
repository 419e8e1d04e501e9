// The header and comment packets as the writer makes them, and the header reader's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <speex/speex.h>
#include <speex/speex_header.h>

#include "format/stream_layout.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// The version text libspeex puts into new headers: Debian's 1.2.1 library says "1.2.1".
std::string LibspeexVersion() {
  const char* version = nullptr;
  speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, &version);
  return version;
}

Bytes HeaderPacketBytes(int rate, int channels, int mode, bool vbr) {
  SpeexHeader header = InitStreamHeader(rate, channels, mode, vbr);
  int length = 0;
  char* packet = speex_header_to_packet(&header, &length);
  Bytes bytes(packet, packet + length);
  speex_header_free(packet);
  return bytes;
}

// The 80 bytes of a narrowband mono 8000 Hz header without VBR, version text aside.
const Bytes kNarrowbandHeader = {
    0x53, 0x70, 0x65, 0x65, 0x78, 0x20, 0x20, 0x20,  // "Speex   "
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // version text (checked apart)
    0x01, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x40, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xa0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00};

void ExpectHeaderBytes(const Bytes& packet, Bytes expected) {
  ASSERT_EQ(packet.size(), 80u);
  // The version field holds libspeex's own version text, zero-padded to 20 bytes.
  Bytes version(20, 0);
  const std::string text = LibspeexVersion();
  std::copy(text.begin(), text.end(), version.begin());
  std::copy(version.begin(), version.end(), expected.begin() + 8);
  for (size_t i = 0; i < 80; ++i) EXPECT_EQ(packet[i], expected[i]) << "byte " << i;
}

TEST(HeaderPacket, NarrowbandMonoMatchesTheLayout) {
  ExpectHeaderBytes(HeaderPacketBytes(8000, 1, kModeNarrowband, false), kNarrowbandHeader);
}

TEST(HeaderPacket, UltraWidebandStereoVbrDiffersOnlyInItsFields) {
  Bytes expected = kNarrowbandHeader;
  const auto put = [&](size_t offset, Bytes value) {
    std::copy(value.begin(), value.end(), expected.begin() + offset);
  };
  put(36, Le32(48000));  // rate: 80 bb 00 00
  put(40, Le32(2));      // mode
  put(48, Le32(2));      // nb_channels
  put(56, Le32(640));    // frame_size: 80 02 00 00
  put(60, Le32(1));      // vbr
  ExpectHeaderBytes(HeaderPacketBytes(48000, 2, kModeUltraWideband, true), expected);
}

TEST(HeaderPacket, VersionTextIsLibspeexsAndEndsInZero) {
  const Bytes packet = HeaderPacketBytes(16000, 1, kModeWideband, false);
  const std::string version(reinterpret_cast<const char*>(packet.data() + 8));
  EXPECT_EQ(version, LibspeexVersion());
  EXPECT_EQ(version, "1.2.1");
  EXPECT_EQ(packet[27], 0);
}

TEST(HeaderPacket, WriteStreamHeaderLaysOutTheRecordAsLibspeexDoes) {
  for (int mode = 0; mode < kModeCount; ++mode)
    for (int channels : {1, 2})
      for (bool vbr : {false, true}) {
        const HeaderPacket packet = WriteStreamHeader(InitStreamHeader(6000 + 7919 * mode, channels, mode, vbr));
        EXPECT_EQ(Bytes(packet.begin(), packet.end()), HeaderPacketBytes(6000 + 7919 * mode, channels, mode, vbr))
            << "mode " << mode << ", " << channels << " channels, vbr " << vbr;
      }
}

TEST(CommentPacket, IsTheVendorTextWithNoComments) {
  const std::vector<unsigned char> packet = BuildCommentPacket(kVendorText);
  EXPECT_EQ(packet.size(), 41u);
  EXPECT_EQ(packet, Concat({Le32(33), Text("Encoded with Speex speex-1.2beta3"), Le32(0)}));
}

TEST(CommentPacket, EmptyVendorTextGivesEightBytes) {
  EXPECT_EQ(BuildCommentPacket(""), Concat({Le32(0), Le32(0)}));
}

struct HeaderReadCase {
  const char* name;
  size_t length;        // bytes handed to the reader (the packet is padded with zeros)
  int32_t mode;
  int32_t channels;
  bool accepted;
  int32_t wantChannels;
};

class ReadStreamHeaderTable : public ::testing::TestWithParam<HeaderReadCase> {};

TEST_P(ReadStreamHeaderTable, AcceptsOnlySpeexHeaders) {
  const HeaderReadCase& c = GetParam();
  Bytes packet = HeaderPacketBytes(8000, 1, kModeNarrowband, false);
  const Bytes mode = Le32(static_cast<uint32_t>(c.mode));
  const Bytes channels = Le32(static_cast<uint32_t>(c.channels));
  std::copy(mode.begin(), mode.end(), packet.begin() + 40);
  std::copy(channels.begin(), channels.end(), packet.begin() + 48);
  packet.resize(c.length, 0);
  const std::optional<SpeexHeader> header = ReadStreamHeader(packet.data(), static_cast<long>(packet.size()));
  EXPECT_EQ(header.has_value(), c.accepted);
  if (header) {
    EXPECT_EQ(header->nb_channels, c.wantChannels);
    EXPECT_EQ(header->mode, c.mode);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadStreamHeaderTable,
    ::testing::Values(HeaderReadCase{"Exact", 80, 0, 1, true, 1},
                      HeaderReadCase{"Short79", 79, 0, 1, false, 0},
                      HeaderReadCase{"ShorterThanMagic", 3, 0, 1, false, 0},
                      HeaderReadCase{"Longer81", 81, 0, 1, true, 1},
                      HeaderReadCase{"Mode2", 80, 2, 2, true, 2},
                      HeaderReadCase{"Mode3", 80, 3, 1, false, 0},
                      HeaderReadCase{"ModeMinus1", 80, -1, 1, false, 0},
                      HeaderReadCase{"Channels0ReadsAs1", 80, 1, 0, true, 1},
                      HeaderReadCase{"Channels5ReadsAs2", 80, 1, 5, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStreamHeader, RefusesAWrongMagic) {
  Bytes packet = HeaderPacketBytes(8000, 1, kModeNarrowband, false);
  packet[7] = 'x';
  EXPECT_FALSE(ReadStreamHeader(packet.data(), 80));
}

TEST(ModeName, IsLibspeexsName) {
  EXPECT_STREQ(ModeName(0), "narrowband");
  EXPECT_STREQ(ModeName(1), "wideband (sub-band CELP)");
  EXPECT_STREQ(ModeName(2), "ultra-wideband (sub-band CELP)");
  EXPECT_EQ(ModeName(3), nullptr);
}

TEST(ReadStreamHeader, DecodesAsLibspeexDoes) {
  for (int mode = 0; mode < kModeCount; ++mode)
    for (int32_t channels : {-3, 0, 1, 2, 5}) {
      Bytes packet = HeaderPacketBytes(11025 + mode, 1, mode, (mode & 1) != 0);
      const Bytes field = Le32(static_cast<uint32_t>(channels));
      std::copy(field.begin(), field.end(), packet.begin() + 48);
      packet.push_back(0x7F);  // a longer packet: the first 80 bytes count
      const std::optional<SpeexHeader> ours = ReadStreamHeader(packet.data(), static_cast<long>(packet.size()));
      SpeexHeader* theirs = speex_packet_to_header(reinterpret_cast<char*>(packet.data()),
                                                   static_cast<int>(packet.size()));
      ASSERT_TRUE(ours);
      ASSERT_NE(theirs, nullptr);
      EXPECT_EQ(std::memcmp(&*ours, theirs, sizeof(SpeexHeader)), 0) << "mode " << mode << " channels " << channels;
      speex_header_free(theirs);
    }
}

}  // namespace
