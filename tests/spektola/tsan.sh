#!/usr/bin/env bash
# Builds the polling-thread race test under ThreadSanitizer (clang) in build-tsan and runs it.
# Any report fails the run. Usage: tests/spektola/tsan.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-tsan}
# Only the program's own code and the test are instrumented (the polling thread and the window
# thread share nothing else); the libraries stay as they are.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSUITE_TSAN=ON \
  -DSUITE_BENCH=OFF ${SUITE_SKIP:+-DSUITE_SKIP="$SUITE_SKIP"} >/dev/null
cmake --build "$dir" -j 2 --target spektola_poll_race_test
export TESSMUX_STATE_DIR=$(mktemp -d /tmp/suite-tsan-state.XXXXXX)
trap 'rm -rf "$TESSMUX_STATE_DIR"' EXIT
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  "$dir/tests/spektola_poll_race_test"
echo "== ThreadSanitizer: no reports"
