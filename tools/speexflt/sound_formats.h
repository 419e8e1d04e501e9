// The sound formats that the libsndfile linked into this build reads, asked of it at run time: a
// build may leave out the formats that need other libraries (FLAC, Ogg, MPEG), as the Windows one
// does, and the help and the messages must say what this one does.
#pragma once

#include <string>
#include <vector>

struct SoundFormat {
  int format;             // libsndfile's major format, SF_FORMAT_WAV, ...
  std::string name;       // its own name, "AIFF (Apple/SGI)"
  std::string shortName;  // the name before its parenthesis, "AIFF"
};

// Every major format of this libsndfile, in its own order, less headerless raw, which it reads
// only when told the sample format.
const std::vector<SoundFormat>& ReadableFormats();
// Whether this libsndfile has the major format at all.
bool HasMajorFormat(int format);
// The short names, each once: "AIFF, AU, ..., XI".
std::string ReadableFormatList();
// The short name of the major format ("WAV"), or `otherwise` when this libsndfile has none of it.
std::string ShortFormatName(int format, const std::string& otherwise);

// Whether libsndfile must seek to read the major format, so that it cannot read it from a pipe:
// it refuses it, loses samples or gives none.
bool NeedsSeekableInput(int format);
// The short names of this build's formats that need a seekable input: "CAF, FLAC, ...".
std::string SeekingFormatList();
// Whether libsndfile reads the major format only by the file's name, not from standard input
// however it is redirected: Sound Designer II keeps its format in a resource fork, a file of its
// own beside it.
bool ReadsOnlyByName(int format);
// The short names of this build's formats that it reads only by name: "SD2".
std::string NamedFormatList();
