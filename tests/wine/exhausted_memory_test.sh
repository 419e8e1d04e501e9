#!/usr/bin/env bash
# The real DLL under Wine with the host's address space filled (memory_faults_host.cpp): with a
# save and an open file under way, the host takes all the address space and empties the C
# runtime's heap, then gives a little back at a time while it opens a save, opens a file and
# probes one, on one thread and then on four at once, and the live sessions go on and end. Every
# call must return its 0 result or a working session (a thread's first exception needs no
# memory); once memory is back, a save and its reopening work, and speexdec, a peer, decodes that
# save as it decodes the one made before.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_programs speexdec
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

run_host memory_faults_host.exe exhaust "$SPEEXFLT_WINDOWS_DIR/speex.flt" .

if [ -f before.spx ] && [ -f after.spx ]; then
  speexdec_decodes_alike before.spx after.spx
else
  fail "no saves before and after"
fi

[ "$status" -eq 0 ] && echo "every call returned with the address space filled; the module works after"
exit "$status"
