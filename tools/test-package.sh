#!/usr/bin/env bash
# Builds the Debian package from a build tree, installs it, opens the installed program the
# way the desktop menu does (under Xvfb and openbox, with a fresh home folder), and checks
# that the window appears, the samples reach the user's folder, and a second start leaves the
# user's files alone.
#
#   tools/test-package.sh [--system] [BUILD_DIR]     (BUILD_DIR defaults to build)
#
# By default the package is unpacked into a scratch root, so the machine is left as it was.
# With --system it is installed with apt-get, as a user would, and removed again afterwards
# unless it was installed before; CI does this on its fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package test: $*" >&2
  exit 1
}

# The part that runs inside Xvfb:
#   tools/test-package.sh --in-xvfb PROGRAM_DIR COMMAND WMCLASS SAMPLES SCRATCH
if [ "${1:-}" = --in-xvfb ]; then
  bindir=$2 command=$3 wmclass=$4 samples=$5 scratch=$6
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  pid=
  trap 'kill $pid $wm 2>/dev/null; wait 2>/dev/null' EXIT
  start() {
    env -u QT_QPA_PLATFORM HOME="$1" PATH="$bindir:$PATH" "$command" "${@:3}" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      # The shown window of that name: Qt keeps a hidden one of the same name beside it.
      id=
      for w in $(xwininfo -root -tree 2>/dev/null | awk '/"Quillmark"/ {print $1}' || true); do
        xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && id=$w
      done
      if [ -n "$id" ]; then
        xprop -id "$id" WM_CLASS | grep -q "\"$wmclass\"" ||
          fail "the window's class is not \"$wmclass\": $(xprop -id "$id" WM_CLASS)"
        # Not grep -q: it would stop reading the long icon dump early and fail the pipe.
        xprop -id "$id" _NET_WM_ICON | grep "Icon (48 x 48)" >/dev/null || fail "the window has no icon"
        [ "$(readlink "/proc/$pid/cwd")" = "$2" ] ||
          fail "the program works in $(readlink "/proc/$pid/cwd"), not in $2"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
      sleep 0.2
    done
    fail "no window \"Quillmark\" within 20 seconds"
  }
  stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  }
  listing() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

  home=$scratch/home
  mkdir -p "$home"
  start "$home" "$home/Quillmark"
  stop
  user=$home/Quillmark/ocr-files
  [ -d "$user" ] || fail "the first start made no folder $user"
  if [ -d "$samples" ]; then
    [ "$(listing "$samples")" = "$(listing "$user")" ] || fail "$user is not a copy of the samples"
  else
    [ -z "$(ls -A "$user")" ] || fail "$user holds files though no samples are installed"
  fi
  echo "window \"Quillmark\" opened by $command; the user's folder has the $(ls "$user" | wc -l) samples"

  # The user's own files and changes survive the next start.
  echo "the user's own" >"$user/mine.pat"
  for f in "$user"/*; do
    echo "changed" >>"$f"
  done
  before=$(listing "$user")
  start "$home" "$home/Quillmark"
  stop
  [ "$(listing "$user")" = "$before" ] || fail "a second start changed the user's files"
  echo "a second start left the user's files as they were"

  # Files given to the entry's command reach the window: a missing one is reported there in a
  # message box of the window's name (a second "Quillmark" window), named from the folder
  # the command was started in.
  viewable() {
    local n=0
    for w in $(xwininfo -root -tree 2>/dev/null | awk '/"Quillmark"/ {print $1}' || true); do
      xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && n=$((n + 1))
    done
    echo $n
  }
  cd "$scratch"
  start "$home" "$home/Quillmark" missing.net
  cd - >/dev/null
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qx "$scratch/missing.net" ||
    fail "the program was not given the file by its full name: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  for _ in $(seq 1 100); do
    [ "$(viewable)" -ge 2 ] && break
    sleep 0.2
  done
  [ "$(viewable)" -ge 2 ] || fail "no message for a missing file given to $command"
  stop
  echo "a file given to $command reaches the window"

  # Where the user's folder cannot be made, the program still opens.
  home=$scratch/blocked
  mkdir -p "$home"
  touch "$home/Quillmark"
  start "$home" "$home"
  stop
  echo "the program opens when ~/Quillmark cannot be made"
  exit 0
fi

system=no
if [ "${1:-}" = --system ]; then
  system=yes
  shift
fi
build=$(readlink -f "${1:-build}")
[ -f "$build/CPackConfig.cmake" ] || fail "no configured build tree at $build"

tools/need-packages.sh dpkg-dev desktop-file-utils xvfb xauth x11-utils openbox man-db
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

work=$(mktemp -d)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y quillmark >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$work"/out/quillmark_*.deb)
[ -f "$deb" ] || fail "cpack made no package"
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The runtime libraries come from dpkg-shlibdeps, the platform plugin from our own list.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p: $depends"
done
apt-get install -s "$deb" >"$work/simulate.log" 2>&1 ||
  { cat "$work/simulate.log" >&2; fail "apt cannot install the package here"; }

if [ "$system" = yes ]; then
  dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q "install ok installed" || installed_here=yes
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
  root=
else
  dpkg -x "$deb" "$work/root"
  root=$work/root
fi

desktop=$root/usr/share/applications/quillmark.desktop
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
for icon in scalable/apps/quillmark.svg 16x16/apps/quillmark.png 48x48/apps/quillmark.png; do
  [ -f "$root/usr/share/icons/hicolor/$icon" ] || fail "no icon $icon"
done

# Files reach the program: the file manager passes them to the entry's command.
grep -Eq '^Exec=[^ ]+ %F$' "$desktop" || fail "the desktop entry does not pass files (%F): $(grep ^Exec= "$desktop")"

# The man pages, read as man reads them: each names its program and its --version option.
for page in quillmark quillmark-cli; do
  file=$root/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no man page $page(1)"
  text=$(MANWIDTH=80 man -l "$file" 2>/dev/null) || fail "man cannot read $page(1)"
  grep -q "^NAME" <<<"$text" && grep -q -- "--version" <<<"$text" || fail "$page(1) lacks its name or options"
done
grep -q -- "--max-steps" <<<"$(man -l "$root/usr/share/man/man1/quillmark-cli.1.gz" 2>/dev/null)" ||
  fail "quillmark-cli(1) does not show the options of its commands"
if [ "$system" = yes ]; then
  # Minimal images tell dpkg to leave man pages out; there no package installs any.
  if grep -qs '^path-exclude[= ]/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "dpkg leaves man pages out on this machine: man quillmark-cli not tried"
  else
    [ "$(man -w quillmark-cli)" = /usr/share/man/man1/quillmark-cli.1.gz ] || fail "man quillmark-cli finds no page"
  fi
fi
echo "man pages quillmark(1) and quillmark-cli(1) installed"

# The installed guide's links to files (the developer guide, its pictures) find them.
doc=$root/usr/share/doc/quillmark
[ -f "$doc/README.md" ] || fail "no README in $doc"
for link in $(grep -o '](\([^)#:]*\)[)#]' "$doc/README.md" | sed 's/^](//; s/[)#]$//' | sort -u); do
  [ -e "$doc/$link" ] || fail "the installed README links $link, which is not installed"
done

# Every sample of the source tree is installed, and nothing else.
samples=$root/usr/share/quillmark/ocr-files
if git rev-parse --git-dir >/dev/null 2>&1; then
  expected=$(git ls-files ocr-files | sed 's|^ocr-files/||' | sort)
  found=
  [ -d "$samples" ] && found=$(cd "$samples" && find . -type f | sed 's|^\./||' | sort)
  [ "$expected" = "$found" ] ||
    fail "installed samples differ from ocr-files: $(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' | tr '\n' ' ')"
fi

# The command-line tool needs no display: it trains on an installed sample and draws its curve.
cli=$root/usr/bin/quillmark-cli
[ -x "$cli" ] || fail "quillmark-cli is not installed"
env -u DISPLAY -u QT_QPA_PLATFORM "$cli" train --new 2-2-1 --steps 100 --seed 1 --no-save --quiet \
  --plot "$work/curve.png" "$samples/xor.pat" >/dev/null || fail "quillmark-cli cannot train on the installed xor.pat"
[ -s "$work/curve.png" ] || fail "quillmark-cli drew no curve"
echo "quillmark-cli trains on the installed xor.pat without a display"

command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -x "$root/usr/bin/$command" ] || fail "the desktop entry's command $command is not installed"
xvfb-run -a "$0" --in-xvfb "$root/usr/bin" "$command" "$wmclass" "$samples" "$work"
