#!/usr/bin/env bash
# The Windows driver takes the inputs and gives the outputs that the native one does, and says
# the same: encode of an Ogg Speex file (read through the module) and of raw samples from a pipe
# makes the native build's save; decode down a pipe gives the native f32 bytes; info prints the
# native lines for a chained file with comments; test exits 1 for a file cut short; a file that
# begins with another stream, a word too many and a --chunk that a 32-bit process cannot
# allocate are refused as natively (the last only here); and the temporary file of a run that
# is gone is removed.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
need_programs sox speexenc python3
same_stream="$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 16000 -c 2 -b 16 in.wav synth 1.5 sine 300:900 sine 500 gain -9 >/dev/null 2>&1
nat encode --quiet in.wav in.spx
speexenc -n --vbr --comment "TITLE=two chains" in.wav second.spx >/dev/null 2>&1
cat in.spx second.spx >chained.spx
head -c 3000 in.spx >cut.spx
speexenc --skeleton in.wav skeleton.spx >/dev/null 2>&1

# Both builds, one command: the same exit code and the same words on stderr and stdout.
compare() {
  local want got want_rc=0 got_rc=0
  want=$(nat "$@" 2>&1) || want_rc=$?
  got=$(windows "$@" 2>&1 | tr -d '\r') || got_rc=$?
  if [ "$want" != "$got" ] || [ "$want_rc" != "$got_rc" ]; then
    fail "$*: native ($want_rc) [$want], windows ($got_rc) [$got]"
  fi
}
compare info chained.spx
compare test in.spx
compare test cut.spx
compare test chained.spx
compare decode skeleton.spx out.wav
compare encode skeleton.spx out.spx
compare encode in.wav out.spx extra
compare --quality 3 encode in.wav out.spx
compare encode in.wav out.spx --channels 2
[ ! -e out.wav ] && [ ! -e out.spx ] || fail "a refused run left an output"

# Ogg Speex in: the module's own samples, saved again at other settings.
nat encode --quiet in.spx native-again.spx --quality 4
windows encode --quiet in.spx windows-again.spx --quality 4 || fail "windows encode of an Ogg Speex file"
python3 "$same_stream" native-again.spx windows-again.spx || fail "the saves of an Ogg Speex file differ"

# Raw samples down a pipe and back: what decode writes, encode takes, in both builds alike.
windows decode in.spx - >windows.f32 || fail "windows decode to -"
nat decode in.spx - >native.f32
cmp -s windows.f32 native.f32 || fail "decode to - differs between the builds"
for bits in 32 16; do
  nat decode in.spx - --bits "$bits" | nat encode --quiet - "native-raw$bits.spx" --rate 16000 --channels 2 --bits "$bits"
  windows decode in.spx - --bits "$bits" | windows encode --quiet - "windows-raw$bits.spx" --rate 16000 --channels 2 \
    --bits "$bits" || fail "windows raw round trip at $bits bits"
  python3 "$same_stream" "native-raw$bits.spx" "windows-raw$bits.spx" || fail "the raw saves at $bits bits differ"
done

# A block that a 32-bit process cannot allocate is a usage error, before anything is made.
code=0
windows decode in.spx out.wav --chunk 2147483647 >/dev/null 2>err.txt || code=$?
[ "$code" = 2 ] && grep -q "is a block larger than this build can allocate" err.txt ||
  fail "--chunk 2147483647: exit $code, [$(tr -d '\r' <err.txt)]"
[ ! -e out.wav ] || fail "--chunk 2147483647 left out.wav"

# A temporary file whose process is gone is removed by the next run onto its OUT; Windows gives
# no process an id that is no multiple of 4.
echo "a file the user keeps" >kept.spx
echo "left by a run" >kept.spx.speexflt-partial-4294967293
echo "not left by a run" >other.spx.speexflt-partial-4294967293
windows encode --quiet in.wav kept.spx || fail "windows encode onto kept.spx"
[ ! -e kept.spx.speexflt-partial-4294967293 ] || fail "the temporary file of a run that is gone stays"
[ -e other.spx.speexflt-partial-4294967293 ] || fail "another OUT's temporary file was removed"

[ "$status" -eq 0 ] && echo "the Windows driver takes and gives what the native one does"
exit "$status"
