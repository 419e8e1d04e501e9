// The description record that the host hands to QueryZuzoFilter. The host lays it out; the
// module writes only the fields named here, and of each text only the characters and their
// terminating zero. Offsets are fixed by the host and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostQueryRecord {
  char formatName[24];         // 0: short name of the file format
  char formatDescription[80];  // 24
  uint16_t fields104[4];       // 104..111: 255 each
  uint16_t field112;           // 112: the host's, never written
  uint16_t fields114[4];       // 114..121: 255 each
  uint16_t field122;           // 122: the host's, never written
  uint16_t fields124[3];       // 124..129: 255 each
  uint8_t bytes130[2];         // 130: the host's, never written
  uint32_t capabilities;       // 132: 2311
  char defaultExtension[4];    // 136
  uint32_t chunkSize;          // 140: the block size both open calls report
  char extensions[3][4];       // 144, 148, 152: further extensions, empty ones as ""
};

static_assert(offsetof(HostQueryRecord, formatDescription) == 24, "host record layout");
static_assert(offsetof(HostQueryRecord, fields104) == 104, "host record layout");
static_assert(offsetof(HostQueryRecord, field112) == 112, "host record layout");
static_assert(offsetof(HostQueryRecord, field122) == 122, "host record layout");
static_assert(offsetof(HostQueryRecord, bytes130) == 130, "host record layout");
static_assert(offsetof(HostQueryRecord, capabilities) == 132, "host record layout");
static_assert(offsetof(HostQueryRecord, defaultExtension) == 136, "host record layout");
static_assert(offsetof(HostQueryRecord, chunkSize) == 140, "host record layout");
static_assert(offsetof(HostQueryRecord, extensions) == 144, "host record layout");
static_assert(sizeof(HostQueryRecord) == 156, "host record layout");
