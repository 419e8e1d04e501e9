#!/usr/bin/env bash
# Opening files through the real Windows DLL under Wine gives exactly what the native module
# gives: the same info lines, the same decoded bytes and the same words on stderr (a damaged
# file's warnings), for peer files, chains made by concatenation and the damaged-file fixtures.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
fixtures="$SPEEXFLT_NATIVE_DIR/reader_fixtures"
[ -x "$fixtures" ] || { echo "no $fixtures"; exit 77; }
need_programs speexenc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Peer files: speexenc in every mode, mono and stereo, and ffmpeg when it has libspeex.
sox -n -r 8000 -c 1 -b 16 n1.wav synth 0.6 sine 200:700 >/dev/null 2>&1
sox -n -r 16000 -c 2 -b 16 w2.wav synth 0.6 sine 300:900 sine 500 >/dev/null 2>&1
sox -n -r 32000 -c 1 -b 16 u1.wav synth 0.6 sine 400:1200 >/dev/null 2>&1
speexenc -n n1.wav narrow.spx >/dev/null 2>&1
speexenc -w --vbr w2.wav wide-stereo-vbr.spx >/dev/null 2>&1
speexenc -u --nframes 3 u1.wav ultra-nframes3.spx >/dev/null 2>&1
speexenc -n --vad --dtx n1.wav narrow-dtx.spx >/dev/null 2>&1
cat narrow.spx wide-stereo-vbr.spx ultra-nframes3.spx > chained.spx
cat wide-stereo-vbr.spx narrow.spx > chained-stereo-first.spx
if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libspeex; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -i w2.wav -c:a libspeex -f ogg ffmpeg.spx
fi
"$fixtures" . >/dev/null
# A longer file with a page in its middle overwritten, which decode reports as damaged.
sox -n -r 16000 -c 1 -b 16 long.wav synth 8 sine 300:900 >/dev/null 2>&1
speexenc -w long.wav long.spx >/dev/null 2>&1
/usr/bin/python3 - long.spx overwritten-page.spx <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
starts = [i for i in range(len(data)) if data[i:i + 4] == b"OggS"]
middle = len(starts) // 2
data[starts[middle]:starts[middle + 1]] = bytes(starts[middle + 1] - starts[middle])
open(sys.argv[2], "wb").write(data)
PY
# And a download of it that stopped at 60 %, which only its pages show.
head -c $(($(stat -c %s long.spx) * 6 / 10)) long.spx >stopped.spx
rm long.spx

checked=0
for file in *.spx *.ogg; do
  want_rc=0 got_rc=0
  want=$("$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" info "$file" 2>/dev/null) || want_rc=$?
  got=$(windows info "$file" 2>/dev/null | tr -d '\r') || got_rc=$?
  if [ "$want" != "$got" ] || [ "$want_rc" != "$got_rc" ]; then
    echo "FAIL: info $file: native ($want_rc) [$want] windows ($got_rc) [$got]"
    status=1
  fi
  [ "$want_rc" = 0 ] || continue
  "$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" decode "$file" "native-$file.raw" --chunk 1000 2>native.err || true
  windows decode "$file" "windows-$file.raw" --chunk 1000 >/dev/null 2>windows.err || true
  if ! cmp -s "native-$file.raw" "windows-$file.raw"; then
    echo "FAIL: decode $file: $(stat -c %s "native-$file.raw" 2>/dev/null) native bytes," \
         "$(stat -c %s "windows-$file.raw" 2>/dev/null) Windows bytes, not the same"
    status=1
  fi
  # The same words too: a damaged file's warning, or nothing.
  if [ "$(cat native.err)" != "$(tr -d '\r' <windows.err)" ]; then
    echo "FAIL: decode $file: native says [$(cat native.err)], windows [$(tr -d '\r' <windows.err)]"
    status=1
  fi
  checked=$((checked + 1))
done
windows decode stopped.spx stopped.raw 2>windows.err >/dev/null || fail "decode stopped.spx"
grep -q "stopped.spx has [0-9]* bytes that are no Ogg page" windows.err &&
  grep -q "stopped.spx ends without an end-of-stream page" windows.err ||
  fail "a download that stopped part way: windows says [$(tr -d '\r' <windows.err)]"
[ "$status" -eq 0 ] && echo "the Windows DLL reads $checked files exactly as the native module"
exit "$status"
