#!/usr/bin/env bash
# Fails when a C++ source differs from .clang-format. The formatter is pinned to
# clang-format-14 (Debian 12), since other versions format some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format-14}
bad=0
while IFS= read -r f; do
  if ! "$fmt" --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f" >&2
    bad=1
  fi
done < <(git ls-files '*.cpp' '*.h')
[ "$bad" -eq 0 ] && echo "format check: every source matches .clang-format"
exit "$bad"
