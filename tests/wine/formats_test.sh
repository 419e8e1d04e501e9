#!/usr/bin/env bash
# The Windows driver's formats are those of its libsndfile, which is built without the libraries
# of FLAC, Ogg and MPEG: its help says it reads what the native build reads less those three;
# decode writes every format that it lists and refuses .flac before anything is made; encode
# refuses FLAC, Ogg and MPEG files with the list of what it reads; and from a pipe it refuses a
# format that needs a seekable input, as natively.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
need_programs sox oggenc ffmpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A help text on one line, as its lists are wrapped at spaces.
flat() { tr -d '\r' | tr '\n' ' ' | tr -s ' '; }
reads() { flat | sed -n 's/.*The libsndfile of this build reads \(.*\)\. From a pipe .*/\1/p'; }

# What encode reads: the native list less FLAC, Ogg and MPEG.
want="$(nat encode --help | reads | sed -e 's/FLAC (Free Lossless Audio Codec), //' \
  -e 's/MPEG-1\/2 Audio, //' -e 's/OGG (OGG Container format), //')"
got="$(windows encode --help | reads)"
[ -n "$got" ] && [ "$got" = "$want" ] || fail "encode --help says the Windows build reads [$got], not [$want]"

sox -n -r 16000 -c 1 -b 16 tone.wav synth 0.5 sine 300:900 gain -6 >/dev/null 2>&1
nat encode --quiet tone.wav tone.spx

# decode: the list it gives is the native one less .flac, and it writes every format listed.
code=0
windows decode tone.spx out.flac >/dev/null 2>err.txt || code=$?
[ "$code" = 2 ] || fail "decode to .flac: exit $code, not 2"
[ ! -e out.flac ] || fail "decode to .flac left out.flac"
written="$(tr -d '\r' <err.txt | sed -n 's/.*does not write FLAC; decode writes \([^;]*\);.*/\1/p')"
native_written="$( (nat decode tone.spx out.mp3 2>&1 || true) | sed -n 's/.*; decode writes \([^;]*\);.*/\1/p')"
[ -n "$written" ] && [ "$written" = "${native_written/ .flac/}" ] ||
  fail "decode writes [$written] on Windows, natively [$native_written]: $(tr -d '\r' <err.txt)"
windows decode --help | tr -d '\r' | grep -q '^  \.flac ' && fail "decode --help lists .flac"
for extension in $written; do
  windows decode tone.spx "out$extension" >/dev/null 2>&1 || fail "decode to $extension failed"
  [ -s "out$extension" ] || fail "decode to $extension wrote nothing"
done

# encode: files of the formats that the Windows libsndfile lacks are refused with its list.
short_list="$(windows encode --help | reads | sed -e 's/ ([^)]*)//g' | tr ',' '\n' | sed 's/^ //' | awk '!seen[$0]++' |
  paste -sd, | sed 's/,/, /g')"
sox tone.wav tone.flac
oggenc -Q -o tone.ogg tone.wav
ffmpeg -nostdin -v error -i tone.wav -c:a libmp3lame tone.mp3
for file in tone.flac tone.ogg tone.mp3; do
  code=0
  windows encode "$file" out.spx >/dev/null 2>err.txt || code=$?
  message="$(tr -d '\r' <err.txt)"
  [ "$code" = 1 ] || fail "encode $file: exit $code, not 1"
  [ "$message" = "speexflt: cannot read $file: not a sound file that this build's libsndfile reads (File contains data in an unimplemented format.); it reads $short_list" ] ||
    fail "encode $file says [$message]"
  [ ! -e out.spx ] || { fail "encode $file left out.spx"; rm -f out.spx; }
done

# From a pipe: a WAV streams; a CAF, whose reader seeks, is refused as natively.
cat tone.wav | windows encode --quiet - piped.spx || fail "encode of a WAV from a pipe failed"
/usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py" tone.spx piped.spx || fail "the piped save differs"
sox tone.wav tone.caf
code=0
cat tone.caf | windows encode - piped-caf.spx >/dev/null 2>err.txt || code=$?
native_message="$(cat tone.caf | nat encode - piped-caf.spx 2>&1 || true)"
[ "$code" = 1 ] && [ "$(tr -d '\r' <err.txt)" = "$native_message" ] ||
  fail "a CAF from a pipe: exit $code, [$(tr -d '\r' <err.txt)], natively [$native_message]"

[ "$status" -eq 0 ] && echo "the Windows driver lists and takes exactly the formats of its libsndfile"
exit "$status"
