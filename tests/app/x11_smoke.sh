#!/usr/bin/env bash
# Starts the program under Xvfb, waits for its window "Quillmark", then ends it.
set -u
program=$1
if [ -z "${QM_IN_XVFB:-}" ]; then
  exec env QM_IN_XVFB=1 xvfb-run -a "$0" "$program"
fi
# Its session goes to a folder of its own, never the user's.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$data" "$program" &
pid=$!
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Quillmark"'; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "window \"Quillmark\" opened on X11"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended before its window appeared" >&2
    exit 1
  fi
  sleep 0.2
done
kill "$pid" 2>/dev/null
echo "no window \"Quillmark\" within 20 seconds" >&2
exit 1
