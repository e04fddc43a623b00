#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the polling-thread race tests under ThreadSanitizer (clang) in build-tsan and runs them:
# commands, ticks, dialog OKs and polls.
# Any report fails the run. Usage: tests/spektola/tsan.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-tsan}
# Only the program's own code and the test are instrumented (the polling thread and the window
# thread share nothing else); the libraries stay as they are.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSUITE_TSAN=ON \
  -DSUITE_BENCH=OFF ${SUITE_SKIP:+-DSUITE_SKIP="$SUITE_SKIP"} >/dev/null
cmake --build "$dir" -j 2 --target spektola_poll_race_test spektola_dialog_race_test \
  polymon_poll_race_test spektola_reliability_test tessmuxctl
export TESSMUX_STATE_DIR=$(mktemp -d /tmp/suite-tsan-state.XXXXXX)
trap 'rm -rf "$TESSMUX_STATE_DIR"' EXIT
# spektola_reliability_test: a lost module reopened by the polling thread, the stop condition.
for t in spektola_poll_race_test spektola_dialog_race_test polymon_poll_race_test \
  spektola_reliability_test; do
  QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    "$dir/tests/$t"
done
echo "== ThreadSanitizer: no reports"
