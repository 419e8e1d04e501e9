#!/usr/bin/env bash
# The Windows driver with file names that the ANSI code page cannot spell (Wine's is 1252 here:
# no Cyrillic, no CJK): it saves, probes, describes and opens them through the module, which
# takes ANSI names, as the native driver does with the same names, also in a folder of such a
# name; and - is standard input for encode and standard output for decode, in binary, as
# natively.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/native" "$work/windows"
cd "$work"


in="запись 録音.wav"
saved="Мир 世界.spx"
sox -n -r 16000 -c 2 -b 16 "native/$in" synth 0.7 sine 300:900 gain -6 >/dev/null 2>&1
cp "native/$in" "windows/$in"

# Each driver in its own folder, by the same relative names.
(cd native && nat encode "$in" "$saved" 2>../native.err) || fail "native encode"
(cd windows && windows encode "$in" "$saved" 2>../windows.err) || fail "windows encode"
[ -f "windows/$saved" ] || fail "the Windows driver saved no file by the name given"
[ "$(cat native.err)" = "$(tr -d '\r' <windows.err)" ] ||
  fail "encode says [$(tr -d '\r' <windows.err)], natively [$(cat native.err)]"
/usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py" "native/$saved" "windows/$saved" ||
  fail "the Windows save differs from the native one"

cd windows
[ "$(windows probe "$saved" | tr -d '\r')" = yes ] || fail "the probe refuses $saved"
[ "$(windows info "$saved" | tr -d '\r')" = "$(nat info "$saved")" ] || fail "info differs"
for out in "出力.wav" "出力.raw"; do
  windows decode "$saved" "w-$out" || fail "windows decode to $out"
  nat decode "$saved" "n-$out" || fail "native decode to $out"
  cmp -s "w-$out" "n-$out" || fail "the Windows decode to $out differs from the native one"
done
want=0 got=0
nat decode "нет.spx" "n.raw" 2>../native.err || want=$?
windows decode "нет.spx" "w.raw" 2>../windows.err || got=$?
[ "$want" = 1 ] && [ "$got" = 1 ] || fail "a missing file: native exit $want, windows exit $got"
[ "$(cat ../native.err)" = "$(tr -d '\r' <../windows.err)" ] ||
  fail "a missing file: windows says [$(tr -d '\r' <../windows.err)], natively [$(cat ../native.err)]"

# Into a folder whose name has no ANSI spelling either: the module is given the short name of the
# temporary file that the run writes beside OUT, which then takes OUT's place, a new one or one
# that was there.
folder="папка 文件夹"
mkdir "$folder"
echo "a file the user keeps" >"$folder/old.spx"
for out in "$saved" old.spx; do
  windows encode --quiet "$in" "$folder/$out" || fail "windows encode into $folder/$out"
  /usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py" "$saved" "$folder/$out" ||
    fail "the Windows save into $folder/$out differs from its save beside it"
done
windows decode "$folder/$saved" "$folder/出力.raw" || fail "windows decode into $folder"
cmp -s "$folder/出力.raw" "n-出力.raw" || fail "the Windows decode into $folder differs from the native one"
[ "$(ls "$folder" | sort | tr '\n' ' ')" = "$(printf '%s\n' old.spx "$saved" 出力.raw | sort | tr '\n' ' ')" ] ||
  fail "$folder holds [$(ls "$folder" | tr '\n' ' ')]"

# Standard streams: decode to -, encode from -, with bytes that a text mode would change.
windows decode "$saved" - --format raw >stdout.raw || fail "windows decode to -"
cmp -s stdout.raw "n-出力.raw" || fail "the Windows decode to - differs from its decode to a file"
windows decode "$saved" - >stdout.f32 || fail "windows decode to - as f32"
nat decode "$saved" - >native.f32 || fail "native decode to - as f32"
cmp -s stdout.f32 native.f32 || fail "the Windows decode to - differs from the native one"
windows encode --quiet - "из потока.spx" <"$in" || fail "windows encode from -"
/usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/same_stream.py" "$saved" "из потока.spx" ||
  fail "the Windows save from - differs from its save of the file"

# A device's name (NUL, and nul.wav, which is NUL too) is written in place: no file goes over it.
# It takes any format: the module's floats where its name says none, and a save whatever its name.
for out in NUL nul.wav; do
  windows decode "$saved" "$out" --format raw || fail "windows decode to $out"
done
windows decode "$saved" NUL || fail "windows decode to NUL without a format"
windows encode "$in" NUL 2>encode-nul.err || fail "windows encode to NUL"
[ "$(tr -d '\r' <encode-nul.err)" = "saved NUL: 0.70 s, mode unknown" ] || fail "encode to NUL says [$(cat encode-nul.err)]"
[ -z "$(compgen -G '[Nn][Uu][Ll]*' || true)" ] || fail "decode to NUL left [$(compgen -G '[Nn][Uu][Ll]*' | tr '\n' ' ')]"

[ "$status" -eq 0 ] && echo "the Windows driver takes any file name, and - for standard streams"
exit "$status"
