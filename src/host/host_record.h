// The description record that the host hands to QueryZuzoFilter. The host lays it out; the
// module writes only the fields named here, and of each text only the characters and their
// terminating zero. Offsets are fixed by the host and checked below.
//
// What the numeric fields mean is the host's business and is not known here: they are named by
// their offsets and receive the values the host expects of a module (describe.cpp). Only the
// texts and the chunk size are known for what they are.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostQueryRecord {
  char formatName[24];         // short name of the file format
  char formatDescription[80];
  uint16_t words104[4];        // 104..111: written
  uint16_t word112;            // never written
  uint16_t words114[4];        // 114..121: written
  uint16_t word122;            // never written
  uint16_t words124[3];        // 124..129: written
  uint8_t bytes130[2];         // never written
  uint32_t word132;            // written
  char defaultExtension[4];
  uint32_t chunkSize;          // the block size both open calls report
  char extensions[3][4];       // further extensions, empty ones as ""
};

static_assert(offsetof(HostQueryRecord, formatDescription) == 24, "host record layout");
static_assert(offsetof(HostQueryRecord, words104) == 104, "host record layout");
static_assert(offsetof(HostQueryRecord, word112) == 112, "host record layout");
static_assert(offsetof(HostQueryRecord, word122) == 122, "host record layout");
static_assert(offsetof(HostQueryRecord, bytes130) == 130, "host record layout");
static_assert(offsetof(HostQueryRecord, word132) == 132, "host record layout");
static_assert(offsetof(HostQueryRecord, defaultExtension) == 136, "host record layout");
static_assert(offsetof(HostQueryRecord, chunkSize) == 140, "host record layout");
static_assert(offsetof(HostQueryRecord, extensions) == 144, "host record layout");
static_assert(sizeof(HostQueryRecord) == 156, "host record layout");
