// Comment packets as a table: well-formed ones and every way a length can run past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "reader/comments.h"
#include "reader/reader_records.h"
#include "ogg_build.h"
#include "test_support.h"

namespace {

struct Entry {
  std::string key;  // compared over its full stored length, so bytes after a zero byte count
  std::optional<std::string> value;
  bool operator==(const Entry& other) const { return key == other.key && value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << '[' << entry.key << "]=" << (entry.value ? "[" + *entry.value + "]" : "none");
}

// A reader with one empty chain record for the parser to fill; its destructor frees both.
class ReaderWithChain {
 public:
  ReaderWithChain() : reader_(nullptr) {
    EXPECT_TRUE(GrowTableByOne(&reader_.chains, 0));
    reader_.chains[0] = static_cast<ChainRecord*>(std::calloc(1, sizeof(ChainRecord)));
    reader_.chainCount = 1;
  }
  SpeexStreamReader* get() { return &reader_; }
  const ChainRecord& chain() const { return *reader_.chains[0]; }

  // The counted entries. Keys are read up to the zero byte the parser added after them,
  // which may come after an earlier zero byte of the text itself.
  std::vector<Entry> Entries(const std::vector<size_t>& keyLengths = {}) const {
    std::vector<Entry> entries;
    for (int32_t i = 0; i < chain().commentCount; ++i) {
      const CommentEntry* entry = chain().comments[i];
      const size_t keyLength = static_cast<size_t>(i) < keyLengths.size()
                                   ? keyLengths[static_cast<size_t>(i)]
                                   : std::strlen(entry->key);
      entries.push_back({std::string(entry->key, keyLength),
                         entry->value ? std::optional<std::string>(entry->value) : std::nullopt});
    }
    return entries;
  }

 private:
  SpeexStreamReader reader_;
};

struct CommentCase {
  const char* name;
  Bytes packet;
  int result;
  std::vector<Entry> entries;  // counted after the call (a failed parse keeps what it counted)
};

std::ostream& operator<<(std::ostream& out, const CommentCase& c) { return out << c.name; }

const std::string kWriterVendor = "Encoded with Speex speex-1.2beta3";

class CommentPackets : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentPackets, ParseIntoTheNewestChain) {
  const CommentCase& c = GetParam();
  ReaderWithChain reader;
  EXPECT_EQ(ParseCommentPacket(reader.get(), c.packet.data(), static_cast<long>(c.packet.size())), c.result);
  EXPECT_EQ(reader.Entries(), c.entries);
  EXPECT_STREQ(reader.get()->errorText, "");  // only a failed allocation writes a text
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommentPackets,
    ::testing::Values(
        // Well-formed.
        CommentCase{"written_by_the_writer", CommentPacket(kWriterVendor), 0, {{"Comment", kWriterVendor}}},
        CommentCase{"vendor_with_equals_sign", CommentPacket("tool=ours 1.0"), 0, {{"tool", "ours 1.0"}}},
        CommentCase{"empty_vendor", CommentPacket(""), 0, {{"Comment", ""}}},
        CommentCase{"one_comment", CommentPacket("v", {"TITLE=Speech"}), 0,
                    {{"Comment", "v"}, {"TITLE", "Speech"}}},
        CommentCase{"two_comments", CommentPacket("v", {"A=1", "B=2"}), 0,
                    {{"Comment", "v"}, {"A", "1"}, {"B", "2"}}},
        CommentCase{"comment_starting_with_equals", CommentPacket("v", {"=x"}), 0, {{"Comment", "v"}, {"", "x"}}},
        CommentCase{"comment_ending_with_equals", CommentPacket("v", {"KEY="}), 0, {{"Comment", "v"}, {"KEY", ""}}},
        CommentCase{"split_at_the_first_equals", CommentPacket("v", {"a=b=c"}), 0, {{"Comment", "v"}, {"a", "b=c"}}},
        CommentCase{"comment_without_equals", CommentPacket("v", {"just text"}), 0,
                    {{"Comment", "v"}, {"just text", std::nullopt}}},
        CommentCase{"empty_comment", CommentPacket("v", {""}), 0, {{"Comment", "v"}, {"", std::nullopt}}},
        CommentCase{"count_with_top_bit_set", Concat({Le32(1), Text("v"), Le32(0x80000000u), Le32(3), Text("A=1")}), 0,
                    {{"Comment", "v"}}},
        CommentCase{"negative_count", Concat({Le32(1), Text("v"), Le32(0xFFFFFFFFu)}), 0, {{"Comment", "v"}}},
        CommentCase{"bytes_after_the_last_comment", Concat({CommentPacket("v", {"A=1"}), Text("trailing")}), 0,
                    {{"Comment", "v"}, {"A", "1"}}},
        // Malformed: each fails after counting what it parsed.
        CommentCase{"empty_packet", {}, -1, {}},
        CommentCase{"three_bytes", {33, 0, 0}, -1, {}},
        CommentCase{"vendor_length_largest_positive", Concat({Le32(0x7FFFFFFFu), Text("v")}), -1, {}},
        CommentCase{"vendor_length_negative", Concat({Le32(0xFFFFFFF0u), Text("v"), Le32(0)}), -1, {}},
        CommentCase{"vendor_one_byte_past_the_end", Concat({Le32(5), Text("abcd")}), -1, {}},
        CommentCase{"count_missing", Concat({Le32(1), Text("v")}), -1, {{"Comment", "v"}}},
        CommentCase{"count_cut_short", Concat({Le32(1), Text("v"), Bytes{1, 0}}), -1, {{"Comment", "v"}}},
        CommentCase{"more_comments_counted_than_present", Concat({Le32(1), Text("v"), Le32(3), Le32(3), Text("A=1"),
                                                                  Le32(3), Text("B=2")}),
                    -1, {{"Comment", "v"}, {"A", "1"}, {"B", "2"}}},
        CommentCase{"huge_count", Concat({Le32(1), Text("v"), Le32(0x7FFFFFFFu), Le32(3), Text("A=1")}), -1,
                    {{"Comment", "v"}, {"A", "1"}}},
        CommentCase{"comment_one_byte_past_the_end", Concat({Le32(1), Text("v"), Le32(1), Le32(4), Text("A=1")}), -1,
                    {{"Comment", "v"}}},
        CommentCase{"comment_length_cut_short", Concat({Le32(1), Text("v"), Le32(1), Bytes{3, 0}}), -1,
                    {{"Comment", "v"}}},
        CommentCase{"comment_length_negative", Concat({Le32(1), Text("v"), Le32(1), Le32(0x80000000u), Text("A=1")}),
                    -1, {{"Comment", "v"}}},
        CommentCase{"comment_length_largest_positive", Concat({Le32(1), Text("v"), Le32(1), Le32(0x7FFFFFFFu)}), -1,
                    {{"Comment", "v"}}}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

TEST(CommentParsing, AZeroByteBeforeTheEqualsSignKeepsTheTextWhole) {
  ReaderWithChain reader;
  const Bytes text = {'a', 'b', 0, 'c', '=', 'd'};
  const Bytes packet = Concat({Le32(1), Text("v"), Le32(1), Le32(6), text});
  ASSERT_EQ(ParseCommentPacket(reader.get(), packet.data(), static_cast<long>(packet.size())), 0);
  // The key holds all six bytes (reading "ab" as text) and there is no value.
  const std::vector<Entry> entries = reader.Entries({7, 6});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].key, std::string("ab\0c=d", 6));
  EXPECT_FALSE(entries[1].value.has_value());
  EXPECT_STREQ(reader.chain().comments[1]->key, "ab");
  // The same holds for the vendor text, which then keeps its whole length as value.
  const Bytes vendorPacket = Concat({Le32(6), text, Le32(0)});
  ASSERT_EQ(ParseCommentPacket(reader.get(), vendorPacket.data(), static_cast<long>(vendorPacket.size())), 0);
  EXPECT_STREQ(reader.chain().comments[0]->key, "Comment");
  EXPECT_EQ(0, std::memcmp(reader.chain().comments[0]->value, "ab\0c=d", 7));
}

TEST(CommentParsing, ASecondPacketReplacesTheList) {
  ReaderWithChain reader;
  const Bytes first = CommentPacket("v", {"A=1", "B=2"});
  const Bytes second = CommentPacket("w");
  ASSERT_EQ(ParseCommentPacket(reader.get(), first.data(), static_cast<long>(first.size())), 0);
  ASSERT_EQ(ParseCommentPacket(reader.get(), second.data(), static_cast<long>(second.size())), 0);
  EXPECT_EQ(reader.Entries(), (std::vector<Entry>{{"Comment", "w"}}));
}

TEST(CommentParsing, NeedsAChain) {
  SpeexStreamReader reader(nullptr);
  const Bytes packet = CommentPacket("v");
  EXPECT_EQ(ParseCommentPacket(&reader, packet.data(), static_cast<long>(packet.size())), -1);
  FreeChainComments(&reader, 0);  // outside the table: nothing happens
  FreeChainComments(&reader, -1);
}

TEST(CommentParsing, FreeingEmptiesTheList) {
  ReaderWithChain reader;
  const Bytes packet = CommentPacket("v", {"A=1"});
  ASSERT_EQ(ParseCommentPacket(reader.get(), packet.data(), static_cast<long>(packet.size())), 0);
  FreeChainComments(reader.get(), 0);
  EXPECT_EQ(reader.chain().commentCount, 0);
  EXPECT_EQ(reader.chain().comments, nullptr);
  FreeAllComments(reader.get());  // and again, harmlessly
}

TEST(SplitKeyValue, FindsTheFirstEqualsSignBeforeAnyZeroByte) {
  int32_t key = -1, value = -1;
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("a=bc"), 4, &key, &value), 1);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("abc"), 3, &key, &value), 0);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("a\0=b"), 4, &key, &value), 0);
  EXPECT_EQ(key, 4);
  // Only the given length is looked at.
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>("ab=c"), 2, &key, &value), 0);
  EXPECT_EQ(SplitKeyValue(reinterpret_cast<const unsigned char*>(""), 0, &key, &value), 0);
  EXPECT_EQ(key, 0);
}

}  // namespace
