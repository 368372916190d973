#!/usr/bin/env bash
# Sets up a Debian machine, builds, and then opens the window (run) or runs the tests (test).
set -euo pipefail
cd "$(dirname "$0")"

what=${1:-run}
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libfann-dev
          xvfb xauth x11-utils openbox fonts-dejavu-core fonts-liberation2 locales)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B build -G Ninja -DQM_WERROR=$werror -DQM_BUILD_BENCH=ON
cmake --build build

case "$what" in
  run)
    mkdir -p ocr-files
    exec build/app/quillmark
    ;;
  test)
    cd build
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
