#!/usr/bin/env bash
# scripts/wine-run removes no Wine prefix that it did not make: a prefix named by WINEPREFIX is
# used as it is, and a folder without the script's own marker where its prefix goes is refused;
# only its own half-made prefix is rebuilt. A copy of the script runs in a folder of this test's
# own, so that the project's prefix is not touched. The run that makes the prefix says so.
set -euo pipefail
work=$(mktemp -d)
cleanup() {
  for prefix in "$work/build/wine-prefix" "$work/user-prefix"; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/scripts" "$work/build" "$work/tmp"
# Wine keeps each prefix's server folder in the temporary folder: the prefixes made here take
# theirs with them.
export TMPDIR="$work/tmp"
cp "$SPEEXFLT_SOURCE_DIR/scripts/wine-run" "$SPEEXFLT_SOURCE_DIR/scripts/common.sh" "$work/scripts/"
run() { env -u WINEPREFIX "$work/scripts/wine-run" "$@"; }
status=0
fail() { echo "FAIL: $*"; status=1; }

# Its own prefix, left half made: rebuilt, and the program's exit code passed through.
prefix="$work/build/wine-prefix"
mkdir "$prefix"
touch "$prefix/.speexflt-owned" "$prefix/half-made"
code=0
run cmd /c exit 3 >/dev/null 2>"$work/first.err" || code=$?
[ "$code" = 3 ] || fail "the program's exit code 3 came back as $code"
[ -f "$prefix/.speexflt-ready" ] || fail "its own prefix was not made"
[ ! -e "$prefix/half-made" ] || fail "its own half-made prefix was not rebuilt"
# The run that makes the prefix says so, once; the next one adds nothing.
grep -q "preparing the Wine prefix $prefix" "$work/first.err" ||
  fail "the run that made the prefix did not say so: [$(cat "$work/first.err")]"
run cmd /c exit 0 >/dev/null 2>"$work/second.err" || fail "the made prefix did not run"
[ ! -s "$work/second.err" ] || fail "a run in a made prefix said [$(cat "$work/second.err")]"

# A prefix the caller names, without the script's markers: used as it is, nothing removed.
mv "$prefix" "$work/user-prefix"
rm -f "$work/user-prefix/.speexflt-owned" "$work/user-prefix/.speexflt-ready"
touch "$work/user-prefix/the-users-program"
WINEPREFIX="$work/user-prefix" "$work/scripts/wine-run" cmd /c exit 0 >/dev/null 2>&1 ||
  fail "the caller's prefix did not run"
[ -f "$work/user-prefix/the-users-program" ] || fail "the caller's prefix lost a file"
[ ! -e "$work/user-prefix/.speexflt-owned" ] && [ ! -e "$work/user-prefix/.speexflt-ready" ] ||
  fail "the caller's prefix was marked as the script's"

# A folder where the script's prefix goes that the script did not make: refused, left alone.
mkdir "$prefix"
touch "$prefix/the-users-file"
code=0
run cmd /c exit 0 >/dev/null 2>&1 || code=$?
[ "$code" = 1 ] || fail "a folder the script did not make was not refused (exit $code)"
[ -f "$prefix/the-users-file" ] || fail "a folder the script did not make lost a file"

[ "$status" -eq 0 ] && echo "wine-run removes no prefix it did not make"
exit "$status"
