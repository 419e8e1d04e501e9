// Comment parsing: a chain's comment packet as a list of key and value texts.
//
// The packet (all integers signed 32-bit little-endian): vendor length L, L bytes of vendor
// text, a count N, then N times a length M and M bytes of text, normally "key=value". The list
// holds the vendor text as entry 0 (key "Comment" unless the text has an equals sign of its
// own) and the user comments after it, in packet order. Texts are copied byte for byte; a zero
// byte inside a text ends it for anyone reading it as a C string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace speexflt {

// One parsed text.
struct CommentEntry {
  std::string key;                   // present in every entry
  std::optional<std::string> value;  // none for a user comment without an equals sign

  friend bool operator==(const CommentEntry& a, const CommentEntry& b) {
    return a.key == b.key && a.value == b.value;
  }
};
using CommentList = std::vector<CommentEntry>;

// Finds the first equals sign among the first length bytes, stopping at a zero byte.
// true with the lengths of the two sides when there is one; else false, with the whole length
// as the key length and a value length of 0.
bool SplitKeyValue(const unsigned char* text, int32_t length, int32_t* keyLength, int32_t* valueLength);

// The comments of a packet, or nothing when the packet is empty or a field runs past its end.
// Bytes after the last counted comment are ignored. Throws std::bad_alloc when memory runs out.
std::optional<CommentList> ParseComments(const unsigned char* packet, long bytes);

}  // namespace speexflt
