#!/usr/bin/env bash
# The module's dialog template, banner bitmap and version record, read back from the DLL.
set -euo pipefail
exec /usr/bin/python3 "$SPEEXFLT_SOURCE_DIR/tests/wine/check_dialog_resources.py" \
  "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$SPEEXFLT_SOURCE_DIR"
