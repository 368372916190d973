#!/usr/bin/env bash
# Sets up a Debian machine, builds, and then opens the window (run, with the files given after
# it) or runs the tests (test), or runs them in a sanitizer build (sanitize), or compiles
# everything with clang (clang).
set -euo pipefail
cd "$(dirname "$0")"

what=${1:-run}
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libfann-dev
          xvfb xauth x11-utils openbox fonts-dejavu-core fonts-liberation2 locales help2man strace)

# The engines the sweep's tests run for real: GNU parallel, Slurm with munge, Optuna.
[ "$what" = test ] && packages+=(parallel slurm-wlm munge python3-optuna)

tools/need-packages.sh "${packages[@]}"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
if [ "$what" = clang ]; then
  # The whole project, tests and benchmarks included, compiled with clang as well, so that
  # code only GCC takes does not come back. Compiled only, without optimization or debug
  # information (build type None), which is what CI can afford.
  tools/need-packages.sh clang-14
  cmake -S . -B build-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=None \
    -DQM_WERROR=ON -DQM_BUILD_BENCH=ON
  exec cmake --build build-clang
fi
if [ "$what" = sanitize ] || [ "$what" = sanitize-model ]; then
  # The suite under AddressSanitizer and UBSan, in a folder of its own; any report fails the
  # test that met it. sanitize-model builds and runs only the model's tests (platform, engine,
  # file formats), which is what CI can afford.
  cmake -S . -B build-sanitize -G Ninja -DQM_WERROR=$werror -DQM_SANITIZE=ON
  export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
  if [ "$what" = sanitize-model ]; then
    cmake --build build-sanitize --target test_platform test_engine test_engine_kernels test_formats
    for t in platform/test_platform engine/test_engine engine/test_engine_kernels formats/test_formats; do
      build-sanitize/tests/$t --gtest_brief=1
    done
    exit 0
  fi
  cmake --build build-sanitize
  cd build-sanitize
  QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure -j"$(nproc)"
fi
cmake -S . -B build -G Ninja -DQM_WERROR=$werror -DQM_BUILD_BENCH=ON

case "$what" in
  run)
    # The window alone: the tests and benchmarks wait for "test".
    cmake --build build --target quillmark
    mkdir -p ocr-files
    shift || true
    exec build/app/quillmark "$@"
    ;;
  test)
    cmake --build build
    cd build
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 [run|test|sanitize|sanitize-model|clang]" >&2
    exit 2
    ;;
esac
