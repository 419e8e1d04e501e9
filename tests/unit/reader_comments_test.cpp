// Comment packets as a table: well-formed ones and every way a length can run past the end.
// The parser is a function of the packet's bytes alone.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "reader/comments.h"
#include "ogg_build.h"
#include "test_support.h"

using namespace speexflt;

// GoogleTest finds a printer beside the type it prints.
namespace speexflt {
// Feeds hand-built packets to ParseComments and compares the whole result, then checks the
// splitting of a text at its equals sign directly. Most cases are table rows that pair a packet
// with either its full entry list or a refusal, and one parameterized test runs them all through
// Parse. Texts with an embedded zero byte get their own test, because they need explicit lengths
// and a look at the key as a C string. When a comparison fails, this printer keeps an absent value
// ("none") distinct from an empty one ("[]").
void PrintTo(const CommentEntry& entry, std::ostream* out) {
  *out << '[' << entry.key << "]=" << (entry.value ? "[" + *entry.value + "]" : "none");
}
}  // namespace speexflt

namespace {

// The length travels separately from the pointer, so a packet without bytes arrives as length 0,
// and its pointer may be null.
std::optional<CommentList> Parse(const Bytes& packet) {
  return ParseComments(packet.data(), static_cast<long>(packet.size()));
}

// The name also becomes the suffix of the generated test's name, so it must be unique in the table
// and hold only letters, digits and underscores.
struct CommentCase {
  const char* name;
  Bytes packet;
  std::optional<CommentList> comments;  // none: the packet is refused
};

// GoogleTest prints a failing parameter through this operator, so the report shows the row's name
// and not the contents of the struct.
std::ostream& operator<<(std::ostream& out, const CommentCase& c) { return out << c.name; }

// Holds no equals sign, so the parser files the whole text under the key "Comment". A vendor text
// that has one is split like any comment: "tool=ours 1.0" gives the key "tool".
const std::string kWriterVendor = "Encoded with Speex speex-1.2beta3";

class CommentPackets : public ::testing::TestWithParam<CommentCase> {};

// Comparing the optionals covers both outcomes at once: a refusal equals only a refusal, never an
// empty list.
TEST_P(CommentPackets, ParseIntoTheirEntriesOrAreRefused) {
  const CommentCase& c = GetParam();
  EXPECT_EQ(Parse(c.packet), c.comments);
}

// A refusal also discards entries already read: the row that counts three comments but holds two
// complete ones expects no list at all.
const std::optional<CommentList> kRefused = std::nullopt;

// The hand-built rows show the layout: a 32-bit vendor length, the vendor text, a 32-bit count,
// then a length and text for each comment. Counts and lengths treat the top bit differently: a
// count of 0x80000000 means no comments, even with A=1 behind it, while a length with that bit set
// refuses the packet. A length may reach the packet's end but not pass it, so length 4 before the
// three bytes of A=1 is refused. A huge count fails once the bytes run out.
INSTANTIATE_TEST_SUITE_P(
    Table, CommentPackets,
    ::testing::Values(
        // Well-formed.
        CommentCase{"written_by_the_writer", CommentPacket(kWriterVendor), CommentList{{"Comment", kWriterVendor}}},
        CommentCase{"vendor_with_equals_sign", CommentPacket("tool=ours 1.0"), CommentList{{"tool", "ours 1.0"}}},
        CommentCase{"empty_vendor", CommentPacket(""), CommentList{{"Comment", ""}}},
        CommentCase{"one_comment", CommentPacket("v", {"TITLE=Speech"}),
                    CommentList{{"Comment", "v"}, {"TITLE", "Speech"}}},
        CommentCase{"two_comments", CommentPacket("v", {"A=1", "B=2"}),
                    CommentList{{"Comment", "v"}, {"A", "1"}, {"B", "2"}}},
        CommentCase{"comment_starting_with_equals", CommentPacket("v", {"=x"}), CommentList{{"Comment", "v"}, {"", "x"}}},
        CommentCase{"comment_ending_with_equals", CommentPacket("v", {"KEY="}), CommentList{{"Comment", "v"}, {"KEY", ""}}},
        CommentCase{"split_at_the_first_equals", CommentPacket("v", {"a=b=c"}), CommentList{{"Comment", "v"}, {"a", "b=c"}}},
        CommentCase{"comment_without_equals", CommentPacket("v", {"just text"}),
                    CommentList{{"Comment", "v"}, {"just text", std::nullopt}}},
        CommentCase{"empty_comment", CommentPacket("v", {""}), CommentList{{"Comment", "v"}, {"", std::nullopt}}},
        CommentCase{"count_with_top_bit_set", Concat({Le32(1), Text("v"), Le32(0x80000000u), Le32(3), Text("A=1")}),
                    CommentList{{"Comment", "v"}}},
        CommentCase{"negative_count", Concat({Le32(1), Text("v"), Le32(0xFFFFFFFFu)}), CommentList{{"Comment", "v"}}},
        CommentCase{"bytes_after_the_last_comment", Concat({CommentPacket("v", {"A=1"}), Text("trailing")}),
                    CommentList{{"Comment", "v"}, {"A", "1"}}},
        // Malformed: each is refused as a whole.
        CommentCase{"empty_packet", {}, kRefused},
        CommentCase{"three_bytes", {33, 0, 0}, kRefused},
        CommentCase{"vendor_length_largest_positive", Concat({Le32(0x7FFFFFFFu), Text("v")}), kRefused},
        CommentCase{"vendor_length_negative", Concat({Le32(0xFFFFFFF0u), Text("v"), Le32(0)}), kRefused},
        CommentCase{"vendor_one_byte_past_the_end", Concat({Le32(5), Text("abcd")}), kRefused},
        CommentCase{"count_missing", Concat({Le32(1), Text("v")}), kRefused},
        CommentCase{"count_cut_short", Concat({Le32(1), Text("v"), Bytes{1, 0}}), kRefused},
        CommentCase{"more_comments_counted_than_present", Concat({Le32(1), Text("v"), Le32(3), Le32(3), Text("A=1"),
                                                                  Le32(3), Text("B=2")}),
                    kRefused},
        CommentCase{"huge_count", Concat({Le32(1), Text("v"), Le32(0x7FFFFFFFu), Le32(3), Text("A=1")}), kRefused},
        CommentCase{"comment_one_byte_past_the_end", Concat({Le32(1), Text("v"), Le32(1), Le32(4), Text("A=1")}), kRefused},
        CommentCase{"comment_length_cut_short", Concat({Le32(1), Text("v"), Le32(1), Bytes{3, 0}}), kRefused},
        CommentCase{"comment_length_negative", Concat({Le32(1), Text("v"), Le32(1), Le32(0x80000000u), Text("A=1")}),
                    kRefused},
        CommentCase{"comment_length_largest_positive", Concat({Le32(1), Text("v"), Le32(1), Le32(0x7FFFFFFFu)}), kRefused}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

TEST(CommentParsing, AZeroByteBeforeTheEqualsSignKeepsTheTextWhole) {
  // The zero sits at index 2, ahead of the equals sign at index 4, so the search for a separator
  // stops before reaching it.
  const Bytes text = {'a', 'b', 0, 'c', '=', 'd'};
  // The key holds all six bytes (reading "ab" as a C string) and there is no value.
  const std::optional<CommentList> comments = Parse(Concat({Le32(1), Text("v"), Le32(1), Le32(6), text}));
  // The lines below dereference the optional and index its second entry, so both conditions must
  // stop the test if they fail.
  ASSERT_TRUE(comments);
  ASSERT_EQ(comments->size(), 2u);
  // The explicit length 6 is needed: built from the bare literal, the expected string would end at
  // the zero byte and hold just "ab".
  EXPECT_EQ((*comments)[1].key, std::string("ab\0c=d", 6));
  EXPECT_STREQ((*comments)[1].key.c_str(), "ab");
  // Absent, not empty: a comment such as "KEY=" would have a value of length 0 here.
  EXPECT_FALSE((*comments)[1].value.has_value());
  // The same holds for the vendor text, which then keeps its whole length as value.
  const std::optional<CommentList> vendor = Parse(Concat({Le32(6), text, Le32(0)}));
  ASSERT_TRUE(vendor);
  // With no separator found, the vendor text falls back to the key "Comment", as any vendor
  // without an equals sign does.
  EXPECT_EQ((*vendor)[0].key, "Comment");
  EXPECT_EQ((*vendor)[0].value, std::string("ab\0c=d", 6));
}

TEST(SplitKeyValue, FindsTheFirstEqualsSignBeforeAnyZeroByte) {
  // Neither output can properly be -1, so one that the first call fails to write shows up in the
  // checks after it.
  int32_t key = -1, value = -1;
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("a=bc"), 4, &key, &value), true);
  // The outputs are lengths around the separator: in "a=bc", 1 byte before it and 2 after it,
  // which with the sign itself make up the 4 bytes passed.
  EXPECT_EQ(key, 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("abc"), 3, &key, &value), false);
  // Without a separator the key takes the full length and the value length is set to 0, replacing
  // the 2 left by the call before.
  EXPECT_EQ(key, 3);
  EXPECT_EQ(value, 0);
  // The zero at index 1 ends the search although an equals sign follows at index 2, yet the key
  // still spans all 4 bytes.
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("a\0=b"), 4, &key, &value), false);
  EXPECT_EQ(key, 4);
  // Only the given length is looked at.
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("ab=c"), 2, &key, &value), false);
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>(""), 0, &key, &value), false);
  EXPECT_EQ(key, 0);
}

}  // namespace
