#!/usr/bin/env bash
# probe, query and suggest through the real Windows DLL under Wine print exactly what the native
# module prints.
set -euo pipefail
native="$SPEEXFLT_NATIVE_DIR/speexflt"
[ -x "$native" ] || { echo "no native build at $SPEEXFLT_NATIVE_DIR"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 16000 -c 1 -b 16 tone.wav synth 0.5 sine 300:900 >/dev/null 2>&1
speexenc -w tone.wav wide.spx >/dev/null 2>&1
oggenc -Q -o vorbis.ogg tone.wav
printf 'junk' | cat - wide.spx > junk.spx
head -c 108 wide.spx > first-page.spx

windows() { "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" --module "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$@"; }
status=0
compare() {
  local want got want_rc=0 got_rc=0
  want=$("$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" "$@" 2>&1) || want_rc=$?
  got=$(windows "$@" 2>&1 | tr -d '\r') || got_rc=$?
  if [ "$want" != "$got" ] || [ "$want_rc" != "$got_rc" ]; then
    echo "FAIL: $*: native ($want_rc) [$want] windows ($got_rc) [$got]"
    status=1
  fi
}

compare query
for args in "8000 16 1" "5999 12 3" "48001 40 0" "-1 0 2" "22050 20 2" "44100 28 1"; do
  # shellcheck disable=SC2086
  compare suggest $args
done
for file in wide.spx vorbis.ogg junk.spx first-page.spx missing.spx; do
  compare probe "$file"
done
[ "$status" -eq 0 ] && echo "host commands agree"
exit "$status"
