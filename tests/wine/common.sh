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

# Fails unless speexdec, a peer, decodes the save GOT to the very samples of the save WANT, in
# the current folder: speexdec_decodes_alike WANT GOT.
speexdec_decodes_alike() {
  local want=$1 got=$2
  speexdec "$want" want.raw >/dev/null 2>&1 || { fail "speexdec cannot decode $want"; return; }
  speexdec "$got" got.raw >/dev/null 2>&1 || { fail "speexdec cannot decode $got"; return; }
  cmp -s want.raw got.raw || fail "speexdec decodes $got otherwise than $want"
}

# Runs a test host of the Windows build (tests/wine/*_host.cpp) in the current folder and shows
# its lines; the test fails when the host exits otherwise than 0 (1: a case failed; 3: the C
# runtime's abort; 5: a crash, in the case after the last line shown).
run_host() {
  local host="$1" rc=0
  shift
  "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/$host" "$@" >results.txt 2>errors.txt || rc=$?
  tr -d '\r' <results.txt
  if [ "$rc" -ne 0 ]; then
    fail "$host ended with exit code $rc"
    tr -d '\r' <errors.txt | head -5
  fi
}
