#include "reader/comments.h"

#include <algorithm>

#include "format/stream_layout.h"

namespace speexflt {
namespace {

constexpr char kVendorKey[] = "Comment";
constexpr int64_t kLengthField = 4;

std::string Text(const unsigned char* bytes, int32_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// The signed 32-bit field at offset, when its four bytes lie inside the packet.
std::optional<int32_t> ReadField(const unsigned char* packet, int64_t bytes, int64_t offset) {
  if (bytes - offset < kLengthField) return std::nullopt;
  return static_cast<int32_t>(ReadLe32(packet + offset));
}

}  // namespace

bool SplitKeyValue(const unsigned char* text, int32_t length, int32_t* keyLength, int32_t* valueLength) {
  for (int32_t i = 0; i < length && text[i] != '\0'; ++i) {
    if (text[i] == '=') {
      *keyLength = i;
      *valueLength = length - i - 1;
      return true;
    }
  }
  *keyLength = length;
  *valueLength = 0;
  return false;
}

std::optional<CommentList> ParseComments(const unsigned char* packet, long bytes) {
  if (packet == nullptr || bytes <= 0) return std::nullopt;

  // Vendor text: entry 0, split at an equals sign of its own, else filed under "Comment".
  const std::optional<int32_t> vendorLength = ReadField(packet, bytes, 0);
  if (!vendorLength || *vendorLength < 0 || *vendorLength > bytes - kLengthField) return std::nullopt;
  const unsigned char* vendor = packet + kLengthField;
  CommentList comments;
  comments.reserve(1);
  int32_t keyLength = 0, valueLength = 0;
  if (SplitKeyValue(vendor, *vendorLength, &keyLength, &valueLength))
    comments.push_back({Text(vendor, keyLength), Text(vendor + keyLength + 1, valueLength)});
  else
    comments.push_back({kVendorKey, Text(vendor, *vendorLength)});

  int64_t offset = kLengthField + *vendorLength;
  const std::optional<int32_t> count = ReadField(packet, bytes, offset);
  if (!count) return std::nullopt;
  offset += kLengthField;
  if (*count <= 0) return comments;  // a count with the top bit set reads as none

  // Every comment needs at least its length field, so the packet cannot hold more than this
  // many; a larger count fails at the first comment past the end, so room for more is never used.
  comments.reserve(static_cast<size_t>(std::min<int64_t>(*count, (bytes - offset) / kLengthField)) + 1);
  for (int32_t i = 0; i < *count; ++i) {
    const std::optional<int32_t> length = ReadField(packet, bytes, offset);
    if (!length || *length < 0) return std::nullopt;
    offset += kLengthField;
    if (*length > bytes - offset) return std::nullopt;
    const unsigned char* text = packet + offset;
    if (SplitKeyValue(text, *length, &keyLength, &valueLength))
      comments.push_back({Text(text, keyLength), Text(text + keyLength + 1, valueLength)});
    else
      comments.push_back({Text(text, *length), std::nullopt});
    offset += *length;
  }
  return comments;  // bytes after the last counted comment are ignored
}

}  // namespace speexflt
