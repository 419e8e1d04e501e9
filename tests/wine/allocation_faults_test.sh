#!/usr/bin/env bash
# The allocation-failure sweep over the real DLL under Wine (memory_faults_host.cpp): the probe,
# a save in each mode and the reading of a file of a chain of each mode, once for every
# allocation they make, that allocation failing. The module's heap and global memory are its
# own imports, taken over by the host, so libspeex's, libogg's and the module's allocations all
# fail in turn. Every run ends in 0 results or a whole job, with every block freed and no file
# left open; speexdec, a peer, then decodes each mode's last swept save (in which nothing
# failed) as it decodes the clean save.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_programs speexdec
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

run_host memory_faults_host.exe sweep "$SPEEXFLT_WINDOWS_DIR/speex.flt" .

for mode in narrowband wideband ultra-wideband; do
  [ -f "$mode.spx" ] && [ -f "$mode-swept.spx" ] || { fail "no $mode saves"; continue; }
  speexdec_decodes_alike "$mode.spx" "$mode-swept.spx"
done

[ "$status" -eq 0 ] && echo "every allocation failure ended cleanly; every save whole"
exit "$status"
