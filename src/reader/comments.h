// Comment parsing: a chain's comment packet as a list of key and value texts.
//
// The packet (all integers signed 32-bit little-endian): vendor length L, L bytes of vendor
// text, a count N, then N times a length M and M bytes of text, normally "key=value". The list
// holds the vendor text as entry 0 (key "Comment" unless the text has an equals sign of its
// own) and the user comments after it, in packet order. Texts are copied byte for byte and
// given a terminating zero; a zero byte inside a text ends it for anyone reading it as text.
#pragma once

#include <cstdint>

struct SpeexStreamReader;

// One parsed text. Allocated zero-filled.
struct CommentEntry {
  char* key;    // owned; present in every counted entry
  char* value;  // owned; null for a user comment without an equals sign
};

// Finds the first equals sign among the first length bytes, stopping at a zero byte.
// Returns 1 with the lengths of the two sides when there is one; else 0, with the whole length
// as the key length and a value length of 0.
int SplitKeyValue(const unsigned char* text, int32_t length, int32_t* keyLength, int32_t* valueLength);

// Parses a comment packet into the comment list of the newest chain, replacing any list the
// chain held. Returns 0, or -1 when there is no chain, the packet is empty or a field runs past
// its end (no text), or memory runs out ("Memory allocation failed" in errorText). After a
// failure the entries parsed so far stay counted for the caller to release.
int ParseCommentPacket(SpeexStreamReader* reader, const unsigned char* packet, long bytes);

// Releases the comment list of one chain; an index outside the table does nothing.
void FreeChainComments(SpeexStreamReader* reader, int32_t chain);
// Releases the comment list of every chain, in index order.
void FreeAllComments(SpeexStreamReader* reader);
