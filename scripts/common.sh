# What several of the project's scripts need, in one place. Sourced, not run:
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh"        (from scripts/)
#   . "$SPEEXFLT_SOURCE_DIR/scripts/common.sh"            (from the Windows tests)

speexflt_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs a command as root: directly when the caller is root, else through sudo.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The upstream version of a library built from Debian's sources (speex, libogg, libsndfile), as
# cmake/library-versions.txt states it.
library_version() {
  local name version
  while read -r name version; do
    [ "$name" = "$1" ] && { echo "$version"; return 0; }
  done < <(grep -v '^#' "$speexflt_repo/cmake/library-versions.txt")
  echo "no version of $1 in cmake/library-versions.txt" >&2
  return 1
}

# The libraries of cmake/library-versions.txt, one "NAME VERSION" a line.
library_versions() { grep -v '^#' "$speexflt_repo/cmake/library-versions.txt" | grep -v '^$'; }

# The environment of every Wine run of the project: no debug output, and no Mono or Gecko, whose
# install prompts would wait for a click that never comes.
wine_environment() {
  export WINEDEBUG="${WINEDEBUG:--all}"
  case "${WINEDLLOVERRIDES:-}" in
    *mscoree,mshtml=*) ;;
    *) export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}" ;;
  esac
}

# The setting every Wine prefix of the project gets, in the prefix that WINEPREFIX names: a
# program that crashes exits (code 5) instead of waiting in the crash dialog for a click.
wine_exit_on_crash() {
  (wine_environment && wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f) \
    >/dev/null 2>&1
}
