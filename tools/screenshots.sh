#!/usr/bin/env bash
# Makes the guide's pictures (docs/images/*.png) from the real window: starts the built
# program under Xvfb and openbox in a scratch folder holding a copy of the samples, works it
# as a user would (xdotool clicks at the controls' places, file names typed into the file
# dialogs, letters drawn with the mouse), and takes a picture of the window, frame included,
# at each step. Nothing is retouched.
#
#   tools/screenshots.sh [BUILD_DIR]     (BUILD_DIR defaults to build; run ./build.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --in-xvfb ]; then
  build=$(readlink -f "${1:-build}")
  for p in app/quillmark cli/quillmark-cli; do
    [ -x "$build/$p" ] || {
      echo "no program at $build/$p: run ./build.sh first" >&2
      exit 1
    }
  done
  tools/need-packages.sh xdotool imagemagick xvfb xauth x11-utils openbox fonts-liberation2
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --in-xvfb "$build"
fi
program=$2/app/quillmark
cli=$2/cli/quillmark-cli
out=$(pwd)/docs/images
mkdir -p "$out"

fail() {
  echo "screenshots: $*" >&2
  exit 1
}

work=$(mktemp -d)
cp -R ocr-files "$work/ocr-files"
openbox >/dev/null 2>&1 &
wm=$!
pid=
trap 'kill $pid $wm 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The window manager must be up before the window opens, or the window has no frame.
for i in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  [ "$i" -lt 200 ] || fail "openbox did not start within 20 seconds"
  sleep 0.1
done
# launch: opens the program in the scratch folder and finds its window and frame. The C
# locale gives numbers with a decimal point, as the guide writes them; a data folder of its own,
# empty at each start, keeps the session of an earlier quit from being offered.
launch() {
  rm -rf "$work/data"
  (cd "$work" && exec env -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 XDG_DATA_HOME="$work/data" "$program") >/dev/null 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quillmark$' | head -1) ||
    fail "no window \"Quillmark\" within 20 seconds"
  for i in $(seq 1 200); do
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = && break
    [ "$i" -lt 200 ] || fail "the window got no frame within 20 seconds"
    sleep 0.1
  done
  sleep 0.5
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {print "cx=" $4} /Absolute upper-left Y:/ {print "cy=" $4}
                                        /Width:/ {print "cw=" $2} /Height:/ {print "ch=" $2}')"
  IFS=', ' read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //')
}

# quit: "Quit", and the program ends.
quit() {
  click $quit_button
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "the program did not end on \"Quit\""
}

# The pointer rests outside the window between actions, so no hover or tooltip shows.
rest() { xdotool mousemove 1020 760; }

# click X Y: a click at a place of the window's client area (the layout's coordinates).
click() {
  xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
  sleep 0.3
  rest
}

# hover X Y: the pointer held still at X Y until the tooltip shows.
hover() {
  xdotool mousemove $((cx + $1)) $((cy + $2))
  sleep 1.5
}

# field X Y TEXT: replaces the text of the field at X Y.
field() {
  click "$1" "$2"
  xdotool mousemove $((cx + $1)) $((cy + $2)) click --repeat 3 1 key ctrl+a type "$3"
  sleep 0.2
  rest
}

# cell ROW TEXT: the layer grid's size column, row ROW (1 is the input layer).
cell() {
  click 72 $((180 + 24 * $1))
  xdotool type "$2"
  xdotool key Return
  sleep 0.2
}

# open X Y FILE: presses the button at X Y and picks FILE of ocr-files in the dialog it opens.
open() {
  [ -f "$work/ocr-files/$3" ] || fail "no sample ocr-files/$3"
  click "$1" "$2"
  timeout 10 xdotool search --sync --name '^Open$' >/dev/null || fail "no file dialog for $3"
  sleep 0.3
  xdotool type "$3"
  xdotool key Return
  for _ in $(seq 1 50); do
    xdotool search --name '^Open$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep 0.5
  [ -z "$(xdotool search --name '^Open$' 2>/dev/null)" ] || fail "the dialog did not take $3"
  [ "$(xdotool search --onlyvisible --name '^Quillmark$' | wc -l)" -eq 1 ] || fail "opening $3 gave a message"
}

# stroke OX OY X1 Y1 X2 Y2 ...: a pen stroke through the points on the pad whose corner is at
# OX OY, moved in small steps as a hand would.
stroke() {
  local ox=$1 oy=$2 px=$3 py=$4
  shift 4
  xdotool mousemove $((cx + ox + px)) $((cy + oy + py)) mousedown 1
  while [ $# -ge 2 ]; do
    local x=$1 y=$2 i
    shift 2
    for i in 1 2 3 4 5 6 7 8; do
      xdotool mousemove $((cx + ox + px + (x - px) * i / 8)) $((cy + oy + py + (y - py) * i / 8))
      sleep 0.01
    done
    px=$x py=$y
  done
  xdotool mouseup 1
  sleep 0.1
}

# shot NAME: the window with its frame, as docs/images/NAME.png.
shot() {
  sleep 0.5
  import -window root -crop "$((cw + fl + fr))x$((ch + ft + fb))+$((cx - fl))+$((cy - ft))" +repage \
    -strip "$out/$1.png"
  echo "docs/images/$1.png"
}

# insight X Y NAME: the Insight window (opened with its button the first time, brought back
# after) moved to the screen's corner, on the tab at X Y (its client coordinates), as NAME.png;
# then out of the way again.
insight() {
  local iw
  iw=$(xdotool search --name '^Insight - Quillmark$' | head -1) || true
  if [ -z "$iw" ]; then
    click $insight_button
    iw=$(timeout 10 xdotool search --sync --onlyvisible --name '^Insight - Quillmark$' | head -1) ||
      fail "no Insight window within 10 seconds"
  fi
  xdotool windowmove "$iw" 40 20 windowactivate --sync "$iw"
  sleep 0.5
  local ix iy iw_ ih il ir it ib
  eval "$(xwininfo -id "$iw" | awk '/Absolute upper-left X:/ {print "ix=" $4} /Absolute upper-left Y:/ {print "iy=" $4}
                                    /Width:/ {print "iw_=" $2} /Height:/ {print "ih=" $2}')"
  IFS=', ' read -r il ir it ib < <(xprop -id "$iw" _NET_FRAME_EXTENTS | sed 's/.*= //')
  xdotool mousemove $((ix + $1)) $((iy + $2)) click 1
  rest
  sleep 1
  import -window root -crop "$((iw_ + il + ir))x$((ih + it + ib))+$((ix - il))+$((iy - it))" +repage \
    -strip "$out/$3.png"
  echo "docs/images/$3.png"
  # Out of the way of the main window's controls.
  xdotool windowminimize --sync "$iw"
}

# Places of the controls used (client coordinates, from the window's layout).
rows_field="44 33" new_net="132 40" load_net="52 76" quit_button="132 92"
simple_mode="119 245" next="144 184"
open_patterns="349 36" pattern_number="233 81"
rate="752 146" momentum="676 146" to_error="757 188"
net_view_input_1="410 226" net_view_output="510 460"
open_letters="365 44" test_pad="256 280" recognise="384 312"
test_set="100 499" insight_button="52 528" new_weights="828 68" steps_1000="765 68"
# The Insight window's tabs (its client coordinates).
tab_examples="166 24" tab_inside="237 24"

launch

# Setting up: three layers of 2, 2 and 1 neurons in Simple mode.
field $rows_field 3
click $new_net
click $simple_mode
cell 1 2
cell 2 2
cell 3 1
shot setup

# Simple mode: the trained XOR net and its patterns, pair 2 (inputs 1 and 0) on show and the
# same inputs set on the network view, whose output neuron shows its value.
open $load_net xor-trained.net
open $open_patterns xor.pat
field $pattern_number 2
click $net_view_input_1
# The output neuron's tooltip tells its value.
hover $net_view_output
shot simple
rest

# A network that reached its target error without learning XOR: trained by the command-line
# tool from a fixed seed, so the network is the same on every run, then run to the target once
# more in the window, whose clock-seeded pairs and noise make the chart and the step count vary.
"$cli" train --new 2-2-1 --rate 0.5 --momentum 0.9 --target 0.005 --seed 3 --quiet \
  -o "$work/ocr-files/not-learnt.net" "$work/ocr-files/xor.pat" >/dev/null
"$cli" test "$work/ocr-files/not-learnt.net" "$work/ocr-files/xor.pat" | grep -q "right: 3 of 4" ||
  fail "seed 3 no longer gives a network that misses one pair: pick another here and in the README"
field $rate 0.5
field $momentum 0.9
open $load_net not-learnt.net
open $open_patterns xor.pat
click $to_error
sleep 1
shot not-learnt
# The pairs it answers, the wrong one marked, in the Insight window.
insight $tab_examples insight-simple

# OCR mode, in a window of its own: the trained letter net and the alphabet, and a test letter
# drawn and recognised.
quit
launch
open $load_net alphabet-trained.net
open $open_letters alphabet-1.ocr
stroke $test_pad 18 8 18 56
stroke $test_pad 48 8 20 36
stroke $test_pad 27 29 50 56
click $recognise
shot ocr
# Learning from new weights, with the second alphabet held out as a test set: after 1 000 steps
# the confusion tables, the misread letters and the pictures of the hidden neurons.
open $test_set alphabet-2.ocr
click $new_weights
click $steps_1000
sleep 2
insight $tab_examples insight-ocr-examples
insight $tab_inside insight-ocr-inside
quit
