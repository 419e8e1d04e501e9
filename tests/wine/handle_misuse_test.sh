#!/usr/bin/env bash
# A host that misuses its session handles, through the real DLL under Wine: the misuse table
# that the native tests run (tests/support/handle_misuse.h), with the system's own global memory.
# Every misused call is refused and the live sessions end whole; speexdec, a peer, then decodes
# every complete save the table made to the samples of its clean save.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_programs speexdec
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

run_host handle_misuse_host.exe "$SPEEXFLT_WINDOWS_DIR/speex.flt" .

for save in save*.spx reused-save.spx closed-save.spx unreported-chunk.spx; do
  [ -f "$save" ] || { fail "no $save"; continue; }
  speexdec_decodes_alike reference.spx "$save"
done

[ "$status" -eq 0 ] && echo "every misused handle refused; every save whole"
exit "$status"
