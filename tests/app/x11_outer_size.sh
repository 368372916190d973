#!/usr/bin/env bash
# Under a window manager the window's outer size, frame and title bar included, is 876 x 607.
set -u
program=$1
if [ -z "${QM_IN_XVFB:-}" ]; then
  exec env QM_IN_XVFB=1 xvfb-run -a "$0" "$program"
fi
if ! command -v openbox >/dev/null; then
  echo "no window manager (openbox) here: skipped"
  exit 77
fi
openbox >/dev/null 2>&1 &
wm=$!
# The window manager must be up before the window opens: a window mapped before it may get no
# frame, and then no outer size to measure.
for i in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  if [ "$i" -eq 200 ]; then
    kill "$wm" 2>/dev/null
    echo "openbox did not start within 20 seconds" >&2
    exit 1
  fi
  sleep 0.1
done
# Its session goes to a folder of its own, never the user's.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$data" "$program" &
pid=$!
finish() {
  kill "$pid" "$wm" 2>/dev/null
  wait "$pid" "$wm" 2>/dev/null
  exit "$1"
}
seen="no window"
for _ in $(seq 1 100); do
  id=$(xwininfo -name Quillmark 2>/dev/null | awk '/Window id:/ {print $4}')
  if [ -z "$id" ] && ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended with status $? before its window appeared" >&2
    finish 1
  fi
  if [ -n "$id" ]; then
    seen="a window without a frame"
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    read -r w h < <(xwininfo -id "$id" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
    if [ -n "$extents" ]; then
      IFS=', ' read -r left right top bottom <<< "$extents"
      outer_w=$((w + left + right))
      outer_h=$((h + top + bottom))
      seen="client ${w} x ${h}, frame ${extents}: outer ${outer_w} x ${outer_h}"
      if [ "$outer_w" -eq 876 ] && [ "$outer_h" -eq 607 ]; then
        echo "$seen"
        finish 0
      fi
    fi
  fi
  sleep 0.2
done
echo "outer size not 876 x 607 within 20 seconds ($seen)" >&2
finish 1
