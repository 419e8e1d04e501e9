// The header and comment packets as the writer makes them, and the header reader's checks. (The
// header's bytes as a save carries them are the stream tests' business.)
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <speex/speex.h>
#include <speex/speex_header.h>

#include "format/stream_layout.h"
#include "plain_codec.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// Serializes the header with libspeex's own function, so these bytes are the yardstick for the
// other tests here. libspeex allocates the packet and reports its size through length, so the
// bytes are copied out before speex_header_free releases it.
Bytes HeaderPacketBytes(int rate, int channels, int mode, bool vbr) {
  SpeexHeader header = InitStreamHeader(rate, channels, mode, vbr);
  int length = 0;
  char* packet = speex_header_to_packet(&header, &length);
  Bytes bytes(packet, packet + length);
  speex_header_free(packet);
  return bytes;
}

TEST(HeaderPacket, VersionTextIsLibspeexsAndEndsInZero) {
  const Bytes packet = HeaderPacketBytes(16000, 1, kModeWideband, false);
  // The version text follows the eight-byte magic, hence offset 8. Building the string from a bare
  // pointer reads up to the first zero byte.
  const std::string version(reinterpret_cast<const char*>(packet.data() + 8));
  EXPECT_EQ(version, LibspeexVersion());
  EXPECT_EQ(version, "1.2.1");
  // The field takes 20 bytes, offsets 8 to 27, so a zero in byte 27 keeps the text terminated
  // inside its own field.
  EXPECT_EQ(packet[27], 0);
}

TEST(HeaderPacket, WriteStreamHeaderLaysOutTheRecordAsLibspeexDoes) {
  for (int mode = 0; mode < kModeCount; ++mode)
    for (int channels : {1, 2})
      for (bool vbr : {false, true}) {
        // The rate moves with the mode (6000 for mode 0, 13919 for mode 1), so a rate that is
        // fixed in the writer would show.
        const HeaderPacket packet = WriteStreamHeader(InitStreamHeader(6000 + 7919 * mode, channels, mode, vbr));
        EXPECT_EQ(Bytes(packet.begin(), packet.end()), HeaderPacketBytes(6000 + 7919 * mode, channels, mode, vbr))
            << "mode " << mode << ", " << channels << " channels, vbr " << vbr;
      }
}

TEST(CommentPacket, IsTheVendorTextWithNoComments) {
  const std::vector<unsigned char> packet = BuildCommentPacket(kVendorText);
  // Four bytes of text length, 33 of text and four of comment count make 41.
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
  // Compared only when a header comes back, so the refused rows just hold 0.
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
  // Resizing comes last because the patches above reach byte 51 and need the full packet. Lengths
  // 79 and 3 then cut it, and 81 adds one zero.
  packet.resize(c.length, 0);
  const std::optional<SpeexHeader> header = ReadStreamHeader(packet.data(), static_cast<long>(packet.size()));
  EXPECT_EQ(header.has_value(), c.accepted);
  if (header) {
    EXPECT_EQ(header->nb_channels, c.wantChannels);
    EXPECT_EQ(header->mode, c.mode);
  }
}

// The rows sit on both sides of the limits: 79 bytes are refused and 80 accepted, mode 3 is
// refused and 2 accepted. A channel count out of range does not refuse the header but is clamped,
// 0 to 1 and 5 to 2.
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
  // Index 7 is the last byte of the magic, so the reader has to compare all eight bytes to notice.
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
      // The cast keeps the two's complement bits, so -3 is stored as FD FF FF FF.
      const Bytes field = Le32(static_cast<uint32_t>(channels));
      std::copy(field.begin(), field.end(), packet.begin() + 48);
      packet.push_back(0x7F);  // a longer packet: the first 80 bytes count
      const std::optional<SpeexHeader> ours = ReadStreamHeader(packet.data(), static_cast<long>(packet.size()));
      SpeexHeader* theirs = speex_packet_to_header(reinterpret_cast<char*>(packet.data()),
                                                   static_cast<int>(packet.size()));
      ASSERT_TRUE(ours);
      ASSERT_NE(theirs, nullptr);
      // One comparison covers every field. The struct holds only char arrays and 32-bit integers,
      // so no padding bytes can differ.
      EXPECT_EQ(std::memcmp(&*ours, theirs, sizeof(SpeexHeader)), 0) << "mode " << mode << " channels " << channels;
      speex_header_free(theirs);
    }
}

}  // namespace
