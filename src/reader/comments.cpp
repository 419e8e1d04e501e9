#include "reader/comments.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "format/stream_layout.h"
#include "reader/failure_texts.h"
#include "reader/reader_records.h"

namespace {

constexpr char kVendorKey[] = "Comment";
constexpr int64_t kLengthField = 4;

// A new zero-terminated copy of length bytes, or null when memory runs out.
char* CopyText(const unsigned char* bytes, int32_t length) {
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

void FreeEntry(CommentEntry* entry) {
  std::free(entry->key);
  std::free(entry->value);
  std::free(entry);
}

// Makes an entry from a key and an optional value (value null: none) and appends it to the
// chain's list, whose room the caller has made. false when memory runs out; nothing is added.
bool AppendEntry(ChainRecord* chain, const unsigned char* key, int32_t keyLength,
                 const unsigned char* value, int32_t valueLength) {
  auto* entry = static_cast<CommentEntry*>(std::calloc(1, sizeof(CommentEntry)));
  if (entry == nullptr) return false;
  entry->key = CopyText(key, keyLength);
  if (entry->key != nullptr && value != nullptr) entry->value = CopyText(value, valueLength);
  if (entry->key == nullptr || (value != nullptr && entry->value == nullptr)) {
    FreeEntry(entry);
    return false;
  }
  chain->comments[chain->commentCount++] = entry;
  return true;
}

// The signed 32-bit field at offset, when its four bytes lie inside the packet.
bool ReadField(const unsigned char* packet, int64_t bytes, int64_t offset, int32_t* value) {
  if (bytes - offset < kLengthField) return false;
  *value = static_cast<int32_t>(ReadLe32(packet + offset));
  return true;
}

}  // namespace

int SplitKeyValue(const unsigned char* text, int32_t length, int32_t* keyLength, int32_t* valueLength) {
  for (int32_t i = 0; i < length && text[i] != '\0'; ++i) {
    if (text[i] == '=') {
      *keyLength = i;
      *valueLength = length - i - 1;
      return 1;
    }
  }
  *keyLength = length;
  *valueLength = 0;
  return 0;
}

int ParseCommentPacket(SpeexStreamReader* reader, const unsigned char* packet, long bytes) {
  if (reader->chainCount < 1 || packet == nullptr || bytes <= 0) return -1;
  const int32_t newest = reader->chainCount - 1;
  ChainRecord* chain = reader->chains[newest];
  FreeChainComments(reader, newest);
  auto fail = [reader](const char* text) {
    if (text != nullptr) reader->SetErrorText(text);
    return -1;
  };
  if (!ResizeTable(&chain->comments, 1)) return fail(kTextMemory);

  // Vendor text: entry 0, split at an equals sign of its own, else filed under "Comment".
  int32_t vendorLength = 0;
  if (!ReadField(packet, bytes, 0, &vendorLength) || vendorLength < 0 ||
      vendorLength > bytes - kLengthField)
    return fail(nullptr);
  const unsigned char* vendor = packet + kLengthField;
  int32_t keyLength = 0, valueLength = 0;
  const bool split = SplitKeyValue(vendor, vendorLength, &keyLength, &valueLength) == 1;
  const bool added =
      split ? AppendEntry(chain, vendor, keyLength, vendor + keyLength + 1, valueLength)
            : AppendEntry(chain, reinterpret_cast<const unsigned char*>(kVendorKey),
                          static_cast<int32_t>(sizeof kVendorKey - 1), vendor, vendorLength);
  if (!added) return fail(kTextMemory);

  int64_t offset = kLengthField + vendorLength;
  int32_t count = 0;
  if (!ReadField(packet, bytes, offset, &count)) return fail(nullptr);
  offset += kLengthField;
  if (count <= 0) return 0;  // a count with the top bit set reads as none

  // Every comment needs at least its length field, so the packet cannot hold more than this
  // many; a larger count fails at the first comment past the end, so room for more is never used.
  const int64_t room = std::min<int64_t>(count, (bytes - offset) / kLengthField);
  if (!ResizeTable(&chain->comments, static_cast<size_t>(room) + 1)) return fail(kTextMemory);

  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!ReadField(packet, bytes, offset, &length) || length < 0) return fail(nullptr);
    offset += kLengthField;
    if (length > bytes - offset) return fail(nullptr);
    if (chain->commentCount > room) return fail(nullptr);  // cannot happen: each took 4 bytes
    const unsigned char* text = packet + offset;
    const bool hasValue = SplitKeyValue(text, length, &keyLength, &valueLength) == 1;
    if (!AppendEntry(chain, text, keyLength, hasValue ? text + keyLength + 1 : nullptr, valueLength))
      return fail(kTextMemory);
    offset += length;
  }
  return 0;  // bytes after the last counted comment are ignored
}

void FreeChainComments(SpeexStreamReader* reader, int32_t chain) {
  if (chain < 0 || chain >= reader->chainCount) return;
  ChainRecord* record = reader->chains[chain];
  for (int32_t i = 0; i < record->commentCount; ++i) FreeEntry(record->comments[i]);
  std::free(record->comments);
  record->comments = nullptr;
  record->commentCount = 0;
}

void FreeAllComments(SpeexStreamReader* reader) {
  for (int32_t i = 0; i < reader->chainCount; ++i) FreeChainComments(reader, i);
}
