#!/usr/bin/env bash
# Saving through the real Windows DLL under Wine: for a set of rates, widths, channel counts and
# encoder flags, the Windows driver and module write the same file as the native build (byte for
# byte once the clock-drawn serial numbers are made equal), every such file passes oggz-validate,
# and refusals end with the same exit codes.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
need_programs sox oggz-validate python3
same_stream="$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"


# A WAV of RATE, BITS (8 unsigned, 16, 24, 32 float), CHANNELS and a sample count that is no
# whole number of frames: a pitch sweep under a slow tremolo, with a little noise.
make_wav() {
  local rate=$1 bits=$2 channels=$3 samples=$4 out=$5 encoding=signed-integer
  [ "$bits" = 8 ] && encoding=unsigned-integer
  [ "$bits" = 32 ] && encoding=floating-point
  # Rate and channels go before -n: they are the generator's, so that "Ns" counts samples.
  sox -R -r "$rate" -c "$channels" -n -b "$bits" -e "$encoding" "$out" \
    synth "${samples}s" sine 180-900 sine 440 synth "${samples}s" pinknoise mix tremolo 3 60 \
    gain -6 2>/dev/null
}


# rate bits channels samples flags...
cases=(
  "6000 16 1 5401"
  "8000 8 1 7333 --vbr"
  "11025 24 2 9001 --quality 0 --complexity 0 --chunk 7"
  "12501 32 1 11111 --vad --dtx"
  "22050 16 2 20001 --vbr --vad --dtx --chunk 1001"
  "25001 8 2 22222 --quality 10 --complexity 10"
  "44100 24 1 40000 --dtx --chunk 16001"
  "48000 32 2 43210 --vbr --quality 4"
)
for entry in "${cases[@]}"; do
  read -r rate bits channels samples flags <<<"$entry"
  name="${rate}-${bits}-${channels}"
  make_wav "$rate" "$bits" "$channels" "$samples" "$name.wav"
  # shellcheck disable=SC2086
  nat encode "$name.wav" "$name-native.spx" $flags || { fail "$entry: native encode ($?)"; continue; }
  # shellcheck disable=SC2086
  windows encode "$name.wav" "$name-windows.spx" $flags || { fail "$entry: windows encode ($?)"; continue; }
  oggz-validate "$name-windows.spx" >/dev/null 2>&1 || fail "$entry: oggz-validate refuses the Windows file"
  python3 "$same_stream" "$name-native.spx" "$name-windows.spx" || fail "$entry: the files differ"
done

# 32-bit float samples that would harm the encoder (NaN, infinities, huge values) are limited
# alike in both builds: the same file, and the sound after them not lost.
python3 - <<'PY'
import math, struct
rate, n = 16000, 48000
samples = [0.5 * math.sin(i * 0.05) for i in range(n)]
for at, value in ((8000, float('nan')), (16000, float('inf')), (24000, -float('inf')), (32000, 1e30)):
    samples[at] = value
data = struct.pack('<%df' % n, *samples)
fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
with open('unsound.wav', 'wb') as out:
    out.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
    out.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)
PY
nat encode unsound.wav unsound-native.spx --quiet || fail "unsound samples: native encode"
windows encode unsound.wav unsound-windows.spx --quiet || fail "unsound samples: windows encode"
python3 "$same_stream" unsound-native.spx unsound-windows.spx || fail "unsound samples: the files differ"
nat decode unsound-windows.spx unsound.raw --quiet
python3 - <<'PY' || fail "unsound samples: the sound after them is lost"
import array, math
decoded = array.array('f', open('unsound.raw', 'rb').read())
tail = decoded[40000:46000]  # after the last unsound sample and its frames, before the end
rms = math.sqrt(sum(x * x for x in tail) / len(tail))
# The input's tone is 0.5 of full scale, an RMS of 11585 on the module's scale.
raise SystemExit(0 if 8000 < rms < 15000 else 1)
PY

# Refusals: the same exit code and message from both builds.
make_wav 96000 16 1 1000 too-fast.wav
make_wav 8000 16 1 1000 ok.wav
mkdir folder folder.spx
refusals=(
  "encode too-fast.wav out.spx"
  "encode ok.wav no-such-folder/out.spx"
  "encode ok.wav folder.spx"
  "encode ok.wav out.wav"
  "encode ok.wav out.spx --quality"
  "encode missing.wav out.spx"
  "encode folder out.spx"
  "decode missing.spx out.wav"
  "decode ok.wav out.wav"
  "encode ok.wav out.spx --quality 11"
  "encode ok.wav"
)
for args in "${refusals[@]}"; do
  want=0 got=0
  # shellcheck disable=SC2086
  nat $args >/dev/null 2>native.err || want=$?
  # shellcheck disable=SC2086
  windows $args >/dev/null 2>windows.err || got=$?
  [ "$want" != 0 ] && [ "$want" = "$got" ] || fail "$args: native exit $want, windows exit $got"
  [ "$(cat native.err)" = "$(tr -d '\r' <windows.err)" ] ||
    fail "$args: native says [$(cat native.err)], windows [$(tr -d '\r' <windows.err)]"
done

# One file as input and output, by its name or through a link: refused before anything is
# written, the input untouched (encode's input is a WAV by an Ogg name, as encode writes only
# names of Ogg Speex).
nat encode ok.wav ok.spx
cp ok.wav ok-wav.oga
ln -s ok-wav.oga ok-link.spx
cp ok.wav ok-before.wav
cp ok.spx ok-before.spx
for args in "encode ok-wav.oga ok-wav.oga" "encode ok-wav.oga ok-link.spx" "decode ok.spx ok.spx --format raw"; do
  for build in nat windows; do
    code=0
    # shellcheck disable=SC2086
    $build $args >/dev/null 2>&1 || code=$?
    [ "$code" = 1 ] || fail "$build $args: exit $code, not 1"
  done
done
cmp -s ok-wav.oga ok-before.wav && cmp -s ok.spx ok-before.spx || fail "an input was written over"

[ "$status" -eq 0 ] && echo "the Windows module writes what the native module writes"
exit "$status"
