// The reader's failure texts, all in one place. An internal operation that fails copies one of
// them, whole, into the reader's errorText; the entry points only ever turn failures into the
// host's 0 results and never pass a text on.
#pragma once

namespace speexflt {

// A table, a record, a comment text or the decoder context could not be allocated.
constexpr char kTextMemory[] = "Memory allocation failed";
// A chain's first packet is not a Speex header, or the chain being decoded has no header.
constexpr char kTextCannotReadHeader[] = "Cannot read header";
// The data ended before any chain began.
constexpr char kTextNotSpeex[] = "Not a Speex stream";
// The header names a mode beyond libspeex's list.
constexpr char kTextNoSuchMode[] = "Mode does not exist (any longer) in this version";
// The header's bitstream version is above the mode's.
constexpr char kTextNewerVersion[] =
    "The file was encoded with a newer version of Speex.\nYou need to upgrade in order to play it.";
// The header's bitstream version is below the mode's.
constexpr char kTextOlderVersion[] =
    "The file was encoded with an older version of Speex.\n"
    "You would need to downgrade the version in order to play it.";

}  // namespace speexflt
