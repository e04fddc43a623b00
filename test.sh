#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, checks the format, builds and runs every test, then repeats the
# tests without a window under AddressSanitizer + UndefinedBehaviorSanitizer and runs each fuzz
# target briefly.
# Environment: FUZZ_SECONDS (default 15) per fuzz target; SKIP_SANITIZE=1 skips the second build.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. scripts/deps.sh
suite_install_deps

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export DBUS_SESSION_BUS_ADDRESS=disabled:
export TESSMUX_STATE_DIR=$(mktemp -d /tmp/suite-test-state.XXXXXX)
. scripts/xvfb.sh
cleanup() {
  suite_stop_xvfb
  rm -rf "$TESSMUX_STATE_DIR"
}
trap cleanup EXIT

# One X server for the tests that need two programs and the X11 clipboard; they find it in
# SUITE_X11_DISPLAY and use QT_QPA_PLATFORM=xcb themselves. Everything else runs offscreen (the
# caller's DISPLAY stays as it was); without a server those tests are skipped.
display_before=${DISPLAY-}
if suite_start_xvfb 1280x1024x24; then export SUITE_X11_DISPLAY=$DISPLAY; fi
if [ -n "$display_before" ]; then export DISPLAY=$display_before; else unset DISPLAY; fi

echo "== format check"
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' \
  | grep -v '/corpus/' | sort)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (clang, ASan + UBSan, fuzz targets)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON -DSUITE_BENCH=OFF >/dev/null
  # The sanitizers take the tests without a window or an X server (every reader of outside input,
  # the libraries, the programs they start) and the fuzz targets; the windows' tests and the
  # package checks run in the build above. So do the pulse processor's pooled count checks
  # (statistics over many seconds of samples, minutes under the sanitizers); its code runs here
  # in the other pulse tests and in its fuzz target.
  cmake --build build-asan -j "$jobs" --target sanitizer_checks
  echo "== tests under the sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure -L '^(unit|slow|unit-slow)$' \
    -E 'CountsPerLiveTime'
  echo "== ThreadSanitizer: polling thread against the window thread's commands"
  tests/spektola/tsan.sh build-tsan
  echo "== fuzz targets (two at a time)"
  fuzz_seconds=${FUZZ_SECONDS:-15}
  run_fuzz() {
    local f=$1 name corpus seeds
    name=$(basename "$f")
    corpus=$(mktemp -d)
    seeds=$(find fuzz -type d -path "*/corpus/$name" | head -n 1)
    [ -n "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "-- $name (${fuzz_seconds}s)"
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
      "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -artifact_prefix=build-asan/ "$corpus" \
      >"build-asan/fuzz-$name.log" 2>&1 || touch "build-asan/fuzz-$name.failed"
    rm -rf "$corpus"
  }
  rm -f build-asan/fuzz-*.failed
  # Only the fuzz targets are waited for: the X server of the tests is a child of this script too.
  fuzzing=()
  still_fuzzing() {
    local p left=()
    for p in "${fuzzing[@]}"; do kill -0 "$p" 2>/dev/null && left+=("$p"); done
    fuzzing=("${left[@]}")
  }
  for f in build-asan/fuzz/*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    run_fuzz "$f" &
    fuzzing+=($!)
    while [ ${#fuzzing[@]} -ge 2 ]; do
      wait -n "${fuzzing[@]}" || true
      still_fuzzing
    done
  done
  for p in "${fuzzing[@]}"; do wait "$p" || true; done
  for failed in build-asan/fuzz-*.failed; do
    [ -e "$failed" ] || continue
    tail -n 60 "${failed%.failed}.log"
    exit 1
  done
fi
echo "== all passed"
