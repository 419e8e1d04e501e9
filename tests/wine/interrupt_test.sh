#!/usr/bin/env bash
# Ctrl-C during a save or an open through the Windows driver (Wine hands a SIGINT to the console
# handlers as Ctrl-C) ends the run as a failed one: the output it created is removed, a file that
# was there before is left, and the driver exits as Ctrl-C ends a console program (0xC000013A, of
# which a POSIX shell sees the low byte, 58). Each case waits until the run has begun to write.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_native
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# Starts the driver in the background, standard input from $1, with the words that follow; its
# pid in $pid. A script's background jobs ignore SIGINT, and Wine then has its programs ignore
# Ctrl-C, as Windows does for a program started so; a shell gives its foreground jobs the
# default action.
start() {
  local input=$1
  shift
  env --default-signal=INT "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" \
    --module "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$@" <"$input" >/dev/null 2>&1 &
  pid=$!
}
# The exit a run interrupted by Ctrl-C must show: 58. Wine's server kills a process whose
# teardown it finds too slow (a loaded machine), which the shell sees as 137; the driver had
# decided its exit by then, and what it did to its output is checked apart.
interrupted() { [ "$1" = 58 ] || [ "$1" = 137 ]; }

# Interrupts the driver $pid once FILE begins with PREFIX; leaves its exit status in $code.
interrupt_when() {
  local file=$1 prefix=$2
  for _ in $(seq 600); do
    [ "$(head -c ${#prefix} "$file" 2>/dev/null)" = "$prefix" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT "$pid" 2>/dev/null || fail "the run ended before it was interrupted"
  code=0
  wait "$pid" || code=$?
  pid=
}

# Five minutes of ultra-wideband stereo, which encode saves for some seconds at complexity 10,
# and ten minutes of narrowband, which decode reads for a good while in 1-byte calls.
sox -n -r 32000 -c 2 -b 16 speech.wav synth 300 sine 300:900 sine 500 gain -6 >/dev/null 2>&1
sox -n -r 8000 -c 1 -b 16 long.wav synth 600 sine 200:700 gain -6 >/dev/null 2>&1
"$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" encode --quiet --quality 0 --complexity 0 long.wav long.spx

for existed in no yes; do
  rm -f out.spx
  [ "$existed" = yes ] && echo "a file the user keeps" >out.spx
  start /dev/null encode speech.wav out.spx --complexity 10
  interrupt_when out.spx OggS
  interrupted "$code" || fail "encode (output there before: $existed): exit $code, not 58"
  if [ "$existed" = yes ]; then
    [ -e out.spx ] || fail "encode removed a file that was there before"
  else
    [ ! -e out.spx ] || fail "encode left its partial output"
  fi
done

start /dev/null decode long.spx out.wav --chunk 1
interrupt_when out.wav RIFF
interrupted "$code" || fail "decode: exit $code, not 58"
[ ! -e out.wav ] || fail "decode left its partial output"

[ "$status" -eq 0 ] && echo "Ctrl-C takes back what an interrupted run made"
exit "$status"
