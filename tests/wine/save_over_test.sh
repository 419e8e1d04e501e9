#!/usr/bin/env bash
# A save through the real DLL onto a file that is there: the module writes beside it and puts the
# new file in its place only when the whole save is written. A table of ways a save ends:
# - a write that fails (a file size limit): the file as it was, nothing left beside it;
# - the host ended outright in the middle of the save: the same, once Wine's server has closed
#   the ended process's handles (the module's file is marked to go with its handle);
# - a whole save: the file replaced by a valid Ogg Speex stream, nothing left beside it;
# - a save onto a link: the file it leads to replaced, the link kept.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_programs oggz-validate
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
host() { "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/save_host.exe" "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$@"; }

echo "a file the user keeps" >kept
# Nothing may stay beside FILE once the process that wrote it has gone (its handles closed).
nothing_beside() {
  local what=$1 file=$2
  for _ in $(seq 50); do
    [ -z "$(compgen -G "$file.speexflt-partial-*" || true)" ] && return 0
    sleep 0.1
  done
  fail "$what: left $(compgen -G "$file.speexflt-partial-*" | tr '\n' ' ')"
}

# A whole save takes the file's place.
cp kept old.spx
said=$(host old.spx 3 | tr -d '\r')
[ "$said" = "saved 96000 bytes" ] || fail "a whole save: the host says [$said]"
oggz-validate old.spx >/dev/null 2>&1 || fail "a whole save: old.spx is no valid Ogg stream"
nothing_beside "a whole save" old.spx

# A save onto a link replaces the file it leads to and keeps the link.
cp kept target.spx
ln -s target.spx link.spx
said=$(host link.spx 1 | tr -d '\r')
[ "$said" = "saved 32000 bytes" ] || fail "a save onto a link: the host says [$said]"
[ -L link.spx ] || fail "a save onto a link: the link is gone"
oggz-validate target.spx >/dev/null 2>&1 || fail "a save onto a link: its target holds no valid stream"
nothing_beside "a save onto a link" target.spx

# A write that fails: the limit stops the module's file at 16 KiB (SIGXFSZ ignored, so the
# write call fails rather than the process). Wine's server runs already, started by the saves
# above: one started under the limit could not write the prefix's registry.
cp kept old.spx
said=$( (trap '' XFSZ && ulimit -f 16 && host old.spx 10) | tr -d '\r')
[[ "$said" == "write failed after "* ]] || fail "a failed write: the host says [$said]"
cmp -s old.spx kept || fail "a failed write: the file that was there is not as it was"
nothing_beside "a failed write" old.spx

# The host ended in the middle of the save, every block written and the close not yet called.
cp kept old.spx
mkfifo hold
# Started directly, not through host(), so that $! is the Windows process itself.
"$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/save_host.exe" "$SPEEXFLT_WINDOWS_DIR/speex.flt" old.spx 5 hold \
  <hold >said.txt 2>/dev/null &
pid=$!
exec 3>hold  # the host's standard input stays open until the test lets it end
for _ in $(seq 300); do
  grep -q holding said.txt && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q holding said.txt || fail "an ended host: it never got to the close"
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null || true
pid=
exec 3>&-
cmp -s old.spx kept || fail "an ended host: the file that was there is not as it was"
nothing_beside "an ended host" old.spx

[ "$status" -eq 0 ] && echo "a save through the DLL replaces a file only when whole"
exit "$status"
