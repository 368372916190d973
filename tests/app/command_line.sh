#!/usr/bin/env bash
# --help and --version of the window and the tool print and end without a display; bad
# arguments end with status 2 and a message.
#   command_line.sh QUILLMARK QUILLMARK_CLI
set -u
window=$1 cli=$2
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

for option in --help -h; do
  out=$(bare "$window" "$option" 2>&1) || fail "quillmark $option ended with $?"
  [[ $out == "Usage: quillmark "* ]] || fail "quillmark $option printed: ${out:0:80}"
done
out=$(bare "$window" --version 2>&1) || fail "quillmark --version ended with $?"
[[ $out =~ ^quillmark\ [0-9]+\.[0-9]+ ]] || fail "quillmark --version printed: $out"
# Asked for after a file too; after "--" it is a file's name.
out=$(bare "$window" x.net --version 2>&1) || fail "quillmark x.net --version ended with $?"
[[ $out == "quillmark "* ]] || fail "quillmark x.net --version printed: $out"

out=$(bare "$cli" --version 2>&1) || fail "quillmark-cli --version ended with $?"
[[ $out =~ ^quillmark-cli\ [0-9]+\.[0-9]+$ ]] || fail "quillmark-cli --version printed: $out"
[ "$(bare "$cli" --version | cut -d' ' -f2)" = "$(bare "$window" --version | cut -d' ' -f2)" ] ||
  fail "the window and the tool give different versions"

# Output that cannot be written is a failure, with its reason.
for program in "$window" "$cli"; do
  for option in --help --version; do
    err=$(bare "$program" "$option" 2>&1 >/dev/full) && fail "$(basename "$program") $option >/dev/full ended with 0"
    grep -q "standard output could not be written" <<<"$err" ||
      fail "$(basename "$program") $option >/dev/full said: $err"
  done
done

# Usage errors need the application (Qt's own options are taken out first), so offscreen.
for args in "--bogus" "notes.txt" "a.net b.net" "a.pat b.ocr" "-- --version"; do
  # shellcheck disable=SC2086
  err=$(env QT_QPA_PLATFORM=offscreen "$window" $args 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "quillmark $args ended with $status, not 2"
  grep -q "^quillmark: " <<<"$err" || fail "quillmark $args said: $err"
done
# A name that is not UTF-8 is named with its own bytes.
err=$(env QT_QPA_PLATFORM=offscreen "$window" $'notes\xe9.txt' 2>&1 >/dev/null)
LC_ALL=C grep -qF $'notes\xe9.txt is not' <<<"$err" || fail "quillmark notes\\xe9.txt said: $err"
[ $failed -eq 0 ] && echo "help, version and bad arguments as expected"
exit $failed
