# What the Windows tests share. Sourced, not run: . "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Each test gets the two build folders and the Wine runner in its environment (CMakeLists.txt).
. "$SPEEXFLT_SOURCE_DIR/scripts/common.sh"

# The native driver, which the Windows results are compared with.
native="$SPEEXFLT_NATIVE_DIR/speexflt"

# The drivers of the two builds, each loading its own module.
windows() { "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" --module "$SPEEXFLT_WINDOWS_DIR/speex.flt" "$@"; }
nat() { "$native" --module "$SPEEXFLT_NATIVE_DIR/speex.flt" "$@"; }

# Skips the test (exit 77) without the native build, or without a program it needs.
need_native() { [ -x "$native" ] || { echo "no native build at $SPEEXFLT_NATIVE_DIR"; exit 77; }; }
need_programs() {
  local program
  for program; do command -v "$program" >/dev/null || { echo "no $program"; exit 77; }; done
}

status=0
fail() { echo "FAIL: $*"; status=1; }
