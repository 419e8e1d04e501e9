#!/usr/bin/env bash
# The module's codec against Debian's own libspeex, bit for bit. A module (the native one, or the
# Windows DLL under Wine) saves the built-in spoken sample in every mode, mono and stereo, with
# every encoder switch, and opens what it saved and what speexenc wrote with 1 to 10 frames per
# packet; every audio packet it saves and every sample it decodes must be exactly what Debian's
# libspeex gives (reference_codec). An optimisation that changes one bit anywhere fails here.
#
#   codec_exactness_test.sh REFERENCE_CODEC MODULE DRIVER...
#
# DRIVER... is the host driver's command line: build/native/speexflt, or
# scripts/wine-run build/windows/speexflt.exe. Exit 0 when everything matches, 1 otherwise,
# 77 (skipped) when a peer that makes the inputs is missing.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 REFERENCE_CODEC MODULE DRIVER..." >&2
  exit 2
fi
# The test works in a folder of its own: every argument that names a file becomes absolute.
absolute=()
for word in "$@"; do
  if [ -e "$word" ]; then absolute+=("$(realpath "$word")"); else absolute+=("$word"); fi
done
reference=${absolute[0]} module=${absolute[1]}
driver=("${absolute[@]:2}")
[ -x "$reference" ] || { echo "no reference_codec at $reference (the native build makes it)"; exit 77; }
sample="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/sample"
for tool in sox espeak-ng speexenc; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

status=0
fail() { echo "FAIL: $*"; status=1; }
module() { "${driver[@]}" --module "$module" "$@" >/dev/null 2>driver.err || { cat driver.err; return 1; }; }
encodes=0 decodes=0

# Opens FILE through the module and compares every decoded sample with the reference's.
check_decode() {
  local file=$1
  module decode "$file" "$file.raw" || { fail "decode $file: the driver failed"; return; }
  "$reference" decode "$file" "$file.raw" || fail "decode $file: not the reference's samples"
  decodes=$((decodes + 1))
}

# Saves WAV through the module with FLAGS, compares the packets, then opens the file.
check_encode() {
  local wav=$1 name=$2
  shift 2
  module encode "$wav" "$name.spx" "$@" || { fail "encode $name [$*]: the driver failed"; return; }
  "$reference" encode "$wav" "$name.spx" "$@" || fail "encode $name [$*]: not the reference's packets"
  encodes=$((encodes + 1))
  check_decode "$name.spx"
}

# Every mode, mono and stereo, each with every switch alone and in company and the extremes of
# quality and complexity. VAD goes with VBR once, where the module leaves it off.
settings=(
  ""
  "--vbr"
  "--vad"
  "--vad --dtx"
  "--dtx --quality 2"
  "--vbr --dtx"
  "--vbr --vad --quality 4 --complexity 5"
  "--quality 0 --complexity 0"
  "--quality 10 --complexity 10"
)
for rate in 8000 16000 32000; do
  for channels in 1 2; do
    "$sample" "speech-$rate-$channels.wav" "$rate" "$channels"
    for i in "${!settings[@]}"; do
      # shellcheck disable=SC2086
      check_encode "speech-$rate-$channels.wav" "saved-$rate-$channels-$i" ${settings[$i]}
    done
  done
done
# Rates between the modes' own, and float samples with fractions (as a host hands them).
"$sample" speech-11025-2.wav 11025 2
check_encode speech-11025-2.wav saved-11025-2 --vbr
"$sample" speech-44100-1.wav 44100 1
check_encode speech-44100-1.wav saved-44100-1 --vad --dtx
sox speech-16000-2.wav -e floating-point -b 32 speech-float.wav gain -0.7
check_encode speech-float.wav saved-float --quality 6

# speexenc's files, every mode with 1 to 10 frames per packet: stereo, VBR, VAD and DTX in turn.
peer_flags=("" "--vbr" "--vad --dtx" "--vbr --dtx")
for mode in n w u; do
  case $mode in n) rate=8000 ;; w) rate=16000 ;; u) rate=32000 ;; esac
  for frames in 1 2 3 4 5 6 7 8 9 10; do
    wav="speech-$rate-$(( frames % 2 + 1 )).wav"
    flags=${peer_flags[$(( frames % 4 ))]}
    # shellcheck disable=SC2086
    speexenc "-$mode" --nframes "$frames" $flags "$wav" "peer-$mode-$frames.spx" >/dev/null 2>&1 ||
      { fail "speexenc -$mode --nframes $frames $flags failed"; continue; }
    check_decode "peer-$mode-$frames.spx"
  done
done

[ "$status" -eq 0 ] && echo "$encodes saves and $decodes openings bit-identical to Debian's libspeex"
exit "$status"
