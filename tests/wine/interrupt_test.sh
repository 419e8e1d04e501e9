#!/usr/bin/env bash
# An interrupted or failed save or open through the Windows driver never destroys OUT: the run
# writes a temporary file beside it, OUT.speexflt-partial-PID, and moves it over OUT only when it
# has succeeded. A table over encode and decode, onto a new and onto an existing OUT:
# - Ctrl-C (Wine hands a SIGINT to the console handlers as Ctrl-C): the run ends as a failed one,
#   removes its temporary file and exits as Ctrl-C ends a console program (0xC000013A, of which a
#   POSIX shell sees the low byte, 58);
# - SIGTERM and SIGHUP: Wine ends the process outright, as TerminateProcess does, so nothing can
#   clean up; at most the temporary file, named as such, stays behind;
# - a write that fails (a file size limit): exit 1, one line that says what became of OUT, and no
#   temporary file.
# In every case OUT is as it was: no file where there was none, the same bytes where there was one.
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

# Starts the driver in the background with the words that follow; its pid in $pid. A script's
# background jobs ignore SIGINT, and Wine then has its programs ignore Ctrl-C, as Windows does
# for a program started so; a shell gives its foreground jobs the default action.
start() {
  env --default-signal=INT "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" \
    --module "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
}
# The exit a run interrupted by Ctrl-C must show: 58. Wine's server kills a process whose
# teardown it finds too slow (a loaded machine), which the shell sees as 137; the driver had
# decided its exit by then, and what it did to its files is checked apart.
interrupted() { [ "$1" = 58 ] || [ "$1" = 137 ]; }

# OUT must be as it was: absent, or the bytes of the file kept.
as_it_was() {
  local what=$1 out=$2 existed=$3
  if [ "$existed" = yes ]; then
    cmp -s "$out" kept || fail "$what: the file that was there is not as it was"
  else
    [ ! -e "$out" ] || fail "$what: left an output where there was none"
  fi
}
# Sends SIG to the driver $pid once the temporary file beside OUT begins with PREFIX; leaves its
# exit status in $code.
signal_when_writing() {
  local sig=$1 out=$2 prefix=$3 existed=$4 partial
  for _ in $(seq 600); do
    # The driver's temporary file, or the one the module writes beside it for a save.
    begun=
    while read -r partial; do
      [ -n "$partial" ] && [ "$(head -c ${#prefix} "$partial" 2>/dev/null)" = "$prefix" ] && begun=yes
    done < <(compgen -G "$out.speexflt-partial-*" || true)
    [ -n "$begun" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  as_it_was "SIG$sig, while the run writes" "$out" "$existed"
  kill -"$sig" "$pid" 2>/dev/null || fail "$sig: the run ended before it was signalled"
  code=0
  wait "$pid" || code=$?
  pid=
}

no_partial() { [ -z "$(compgen -G "$2.speexflt-partial-*" || true)" ] || fail "$1: left its temporary file"; }

# Five minutes of ultra-wideband stereo, which encode saves for some seconds at complexity 10,
# and ten minutes of narrowband, which decode reads for a good while in 1-byte calls.
sox -n -r 32000 -c 2 -b 16 speech.wav synth 300 sine 300:900 sine 500 gain -6 >/dev/null 2>&1
sox -n -r 8000 -c 1 -b 16 long.wav synth 600 sine 200:700 gain -6 >/dev/null 2>&1
"$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" encode --quiet --quality 0 --complexity 0 long.wav long.spx
echo "a file the user keeps" >kept

for command in encode decode; do
  if [ "$command" = encode ]; then
    out=out.spx prefix=OggS words=(encode speech.wav out.spx --complexity 10)
  else
    out=out.wav prefix=RIFF words=(decode long.spx out.wav --chunk 1)
  fi
  for existed in no yes; do
    for sig in INT TERM HUP; do
      what="$command onto $([ "$existed" = yes ] && echo "an existing" || echo "a new") $out, SIG$sig"
      rm -f "$out" "$out".speexflt-partial-*
      [ "$existed" = yes ] && cp kept "$out"
      start "${words[@]}"
      signal_when_writing "$sig" "$out" "$prefix" "$existed"
      case $sig in
        INT) interrupted "$code" || fail "$what: exit $code, not 58"
             no_partial "$what" "$out" ;;
        TERM) [ "$code" = 143 ] || fail "$what: exit $code, not 143" ;;
        HUP) [ "$code" = 129 ] || fail "$what: exit $code, not 129" ;;
      esac
      as_it_was "$what" "$out" "$existed"
      # The module's own file beside the driver's goes when Wine's server closes the ended
      # process's handles, which may come a moment after the shell has seen it end.
      for _ in $(seq 50); do
        [ "$(compgen -G "$out.speexflt-partial-*" | wc -l)" -le 1 ] && break
        sleep 0.1
      done
      [ "$(compgen -G "$out.speexflt-partial-*" | wc -l)" -le 1 ] || fail "$what: more than one temporary file"
    done

    # A write that fails: the file size limit stops the temporary file at 16 KiB (with SIGXFSZ
    # ignored, the write call fails).
    what="$command onto $([ "$existed" = yes ] && echo "an existing" || echo "a new") $out, a failed write"
    rm -f "$out" "$out".speexflt-partial-*
    [ "$existed" = yes ] && cp kept "$out"
    code=0
    (trap '' XFSZ && ulimit -f 16 && windows "${words[@]}" 2>errors) || code=$?
    [ "$code" = 1 ] || fail "$what: exit $code, not 1"
    fate=$([ "$existed" = yes ] && echo "is left as it was" || echo "was not created")
    [ "$(tr -d '\r' <errors | wc -l)" = 1 ] && grep -q "; $out $fate"$'\r*$' errors ||
      fail "$what: says [$(tr -d '\r' <errors)]"
    as_it_was "$what" "$out" "$existed"
    no_partial "$what" "$out"
  done
done

[ "$status" -eq 0 ] && echo "an interrupted or failed run leaves OUT as it was"
exit "$status"
