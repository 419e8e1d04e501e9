#!/usr/bin/env bash
# The DLL's export directory equals speex.def and the host's table; only system imports.
set -euo pipefail
exec /usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/check_exports.py" \
  "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$SPEEXFLT_SOURCE_DIR/speex.def" --complete
