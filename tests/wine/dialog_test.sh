#!/usr/bin/env bash
# The settings dialog through the real DLL and Wine's dialog manager, in a virtual X display:
# dialog_host.exe opens it case after case and works its controls from a second thread (see
# there). The run leaves a screenshot of the dialog as it first opens in the build folder,
# dialog.png.
set -euo pipefail
. "$SPEEXFLT_SOURCE_DIR/scripts/common.sh"
host="$SPEEXFLT_WINDOWS_DIR/dialog_host.exe"
module="$SPEEXFLT_WINDOWS_DIR/speex.flt"
[ -f "$host" ] || { echo "no $host"; exit 77; }
for tool in Xvfb import wineserver; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done

# A prefix of its own: a shared prefix's desktop process may be bound to another display, or none.
# Wine creates it on first use; wine-run takes a prefix it is given as it is, so the settings
# below are this test's to make.
export WINEPREFIX="$SPEEXFLT_WINDOWS_DIR/wine-prefix-dialog"
export WINEARCH=win32
work=$(mktemp -d)
xvfb=
cleanup() {
  # Wine's processes, its server last, must be gone before their display is.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports its number.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

if [ ! -f "$WINEPREFIX/.dialog-ready" ]; then
  wine_exit_on_crash
  # No window manager runs in the virtual display: Wine is to place and frame its windows
  # itself, as Windows does, rather than leave the captions to one.
  "$WINE_RUN" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.dialog-ready"
fi

# The dialog asks for "MS Sans Serif". Debian's Wine registers its own fonts (fonts-wine) as files
# of C:\windows\Fonts but leaves them in its data folder, so the name would fall back to a wider
# face; linking them in lays the dialog out in the font it names, as on Windows.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ]; then
  for font in /usr/share/wine/fonts/*; do
    [ -e "$fonts/${font##*/}" ] || ln -s "$font" "$fonts/"
  done
fi

timeout 300 "$WINE_RUN" "$host" "$module" --screenshot "$work/ready" "$work/done" \
  >"$work/out" 2>&1 &
run=$!
shot="$SPEEXFLT_WINDOWS_DIR/dialog.png"
rm -f "$shot"
for _ in $(seq 1200); do
  [ -f "$work/ready" ] || ! kill -0 "$run" 2>/dev/null && break
  sleep 0.1
done
if [ -f "$work/ready" ]; then
  read -r x y width height <"$work/ready"
  import -display "$DISPLAY" -window root -crop "${width}x${height}+${x}+${y}" +repage "$shot"
  echo "screenshot: $shot (${width} x ${height})"
fi
touch "$work/done"
status=0
wait "$run" || status=$?
tr -d '\r' <"$work/out"
[ -f "$shot" ] || { echo "FAIL: no screenshot"; status=1; }

# The driver's options command shows the same dialog; the host presses a button in it.
driver() {
  local want=$1 button=$2 got
  shift 2
  timeout 60 "$WINE_RUN" "$SPEEXFLT_WINDOWS_DIR/speexflt.exe" --module "$module" options "$@" \
    >"$work/driver" 2>&1 &
  local pid=$!
  timeout 60 "$WINE_RUN" "$host" --press "$button" || true
  wait "$pid" || true
  got=$(tr -d '\r' <"$work/driver")
  if [ "$got" = "$want" ]; then
    echo "ok   speexflt options${*:+ $*} (button $button): $got"
  else
    echo "FAIL speexflt options${*:+ $*} (button $button): [$got], not [$want]"
    status=1
  fi
}
driver "options: 0x80000038" 1
driver "options: 0x80000125" 1 --word 0x125
driver "cancelled" 2 --word 0x80000125
exit "$status"
