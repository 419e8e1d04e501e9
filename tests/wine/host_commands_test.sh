#!/usr/bin/env bash
# probe, query and suggest through the real Windows DLL under Wine print exactly what the native
# module prints; a module that cannot be loaded and a dialog that cannot be shown are reported
# with the system's reason and what to do.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 16000 -c 1 -b 16 tone.wav synth 0.5 sine 300:900 >/dev/null 2>&1
speexenc -w tone.wav wide.spx >/dev/null 2>&1
oggenc -Q -o vorbis.ogg tone.wav
printf 'junk' | cat - wide.spx > junk.spx
head -c 108 wide.spx > first-page.spx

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
# A module that cannot be loaded: the system's words for the code, and where the driver looks.
cp "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" alone.exe
# code|words|module named|hint
cases=(
  "126|--module missing.flt|missing.flt|--module PATH names the module file"
  "193|--module junk.spx|junk.spx|--module PATH names the module file"
  "126||speex.flt|without --module PATH the driver loads the speex.flt beside itself"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r code words module hint <<<"$entry"
  program="$SPEEXFLT_WINDOWS_DIR/speexflt.exe"
  [ -z "$words" ] && program=alone.exe
  rc=0
  # shellcheck disable=SC2086
  message="$("$WINE_RUN" "$program" $words query 2>&1 | tr -d '\r')" || rc=$?
  # The system's words, whatever they are, before the code.
  case "$message" in
    "speexflt: cannot load module "*"$module: "?*" (error $code); $hint"*) ;;
    *) echo "FAIL: load [$words]: [$message]"; status=1 ;;
  esac
  [ "$rc" = 1 ] || { echo "FAIL: load [$words]: exit $rc"; status=1; }
done

# The settings dialog without a display says why it cannot be shown.
rc=0
message="$(env -u DISPLAY "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" --module "$SPEEXFLT_WINDOWS_DIR/speex.flt" \
  options 2>&1 | tr -d '\r')" || rc=$?
case "$message" in
  *"could not show its settings dialog: "*"(error "*"); this session can make no window at all"*"set DISPLAY)") ;;
  *) echo "FAIL: options without a display: [$message]"; status=1 ;;
esac
[ "$rc" = 1 ] || { echo "FAIL: options without a display: exit $rc"; status=1; }

[ "$status" -eq 0 ] && echo "host commands agree"
exit "$status"
