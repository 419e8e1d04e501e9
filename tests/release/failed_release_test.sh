#!/usr/bin/env bash
# A release that fails says why, and leaves nothing that passes for its result: with a compile
# error in a copy of the tree, scripts/release and scripts/build-pgo show the compiler's own error,
# and the zip and the module of an earlier run are gone.
#
#   failed_release_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null || { echo "no Wine or mingw-w64"; exit 77; }
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || { echo "$source_dir is no git checkout"; exit 77; }
[ -d "$source_dir/build/sources" ] || { echo "no codec sources in $source_dir/build/sources"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The tree's files as they stand (committed or not), with the codec sources of the checkout.
tree="$work/tree"
mkdir -p "$tree/build"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$tree" 2>/dev/null) || true
ln -s "$source_dir/build/sources" "$tree/build/sources"
sed -i '1i #error speexflt-release-test: a compile error in the tree' "$tree/src/host/describe.cpp"

# What an earlier run left.
version=$("$tree/scripts/version")
zip="$tree/dist/speex-flt-$version-win32.zip"
mkdir -p "$tree/dist" "$tree/build/release" "$work/pgo"
for earlier in "$zip" "$tree/build/release/speex.flt" "$work/pgo/speex.flt"; do echo "an earlier run's" >"$earlier"; done

code=0
"$tree/scripts/release" >"$work/release.out" 2>"$work/release.err" || code=$?
[ "$code" != 0 ] || fail "the release succeeded with a compile error"
grep -q "error: #error speexflt-release-test" "$work/release.err" ||
  fail "the release does not show the compiler's error; it says: $(tail -n 5 "$work/release.err")"
grep -q "^release: build_module build/release failed; its output is above" "$work/release.err" ||
  fail "the release does not say which step failed"
[ ! -e "$zip" ] || fail "the zip of an earlier run is still there"
[ ! -e "$tree/build/release/speex.flt" ] || fail "the module of an earlier run is still there"

# build-pgo alone, natively: the same error, and no earlier module in its OUTDIR.
code=0
"$tree/scripts/build-pgo" --native "$work/pgo" >/dev/null 2>"$work/pgo.err" || code=$?
[ "$code" != 0 ] || fail "build-pgo --native succeeded with a compile error"
grep -q "error: #error speexflt-release-test" "$work/pgo.err" ||
  fail "build-pgo does not show the compiler's error; it says: $(tail -n 5 "$work/pgo.err")"
[ ! -e "$work/pgo/speex.flt" ] || fail "build-pgo left the module of an earlier run in its OUTDIR"

[ "$status" -eq 0 ] && echo "a failed release shows the compiler's error and leaves no earlier zip"
exit "$status"
