#!/usr/bin/env bash
# Makes docs/window-windows.png: runs varnelo.exe under Wine on a virtual X
# display with a small window manager, types page addresses of a local site
# into the box and photographs the window.
#
#   scripts/screenshot-windows.sh [--start] [OUTPUT.png]   (default docs/window-windows.png)
#
# With --start it also presses "开始下载" and takes the shot while the twenty
# slots are busy; that needs page and picture requests in the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
start=0
if [[ "${1:-}" == "--start" ]]; then
  start=1
  shift
fi
output=$(realpath -m "${1:-docs/window-windows.png}")
build=build-windows

scripts/install-packages.sh scripts/packages-run.txt scripts/packages.txt <(printf '%s\n' xvfb xdotool x11-apps x11-utils netpbm openbox python3 wine64 fonts-wqy-microhei xclip)
scripts/build-windows.sh

work=$(mktemp -d)
pids=()
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64
[[ -x $wine64 ]] || wine64=$(command -v wine64 || command -v wine)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same site as the Linux screenshot: 24 pages in code page 936, each
# naming twelve pictures that the server hands out slowly.
sed -n "/^cat >\"\$work\/site.py\" <<'PY'$/,/^PY$/p" scripts/screenshot.sh | sed '1d;$d' >"$work/site.py"
python3 "$work/site.py" "$work/port" & pids+=($!)

display_number=97
while [[ -e /tmp/.X${display_number}-lock ]]; do display_number=$((display_number + 1)); done
export DISPLAY=:$display_number
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display_number && -s "$work/port" ]] && break; sleep 0.1; done
openbox >/dev/null 2>&1 & pids+=($!)

# A fresh prefix whose default fonts fall back to the CJK font for Chinese
# captions (Wine's own fonts have no Chinese glyphs).
{ "$wine64" wineboot -i
  "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f
} </dev/null >/dev/null 2>&1
port=$(cat "$work/port")

mkdir "$work/run"
(cd "$work/run" && exec "$wine64" "$repo/$build/src/gui/varnelo.exe") >/dev/null 2>&1 & pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Varnelo' | head -n 1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1

# Paste the addresses into the box (typing them loses keys under Wine);
# under Wine the X window is exactly the client area, so the controls sit at
# their described places in it.
for n in $(seq 1 24); do printf 'http://127.0.0.1:%s/page/%s\n' "$port" "$n"; done |
  xclip -selection clipboard
xdotool mousemove --window "$window" 300 100 click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+v
sleep 0.5
if ((start)); then
  xdotool mousemove --window "$window" 592 432 click 1
  sleep 3.5
fi
xdotool mousemove --window "$window" 700 600 2>/dev/null || true
sleep 0.5

# The window with the frame the window manager drew around it.
geometry=$(xwininfo -id "$window")
X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
WIDTH=$(awk '/^ *Width:/ {print $NF}' <<<"$geometry")
HEIGHT=$(awk '/^ *Height:/ {print $NF}' <<<"$geometry")
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
mkdir -p "$(dirname "$output")"
xwd -silent -root | xwdtopnm 2>/dev/null |
  pnmcut -left $((X - left)) -top $((Y - top)) -width $((WIDTH + left + right)) \
    -height $((HEIGHT + top + bottom)) | pnmtopng >"$output"
echo "Saved $output"
