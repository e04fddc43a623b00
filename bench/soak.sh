#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Soak run (by hand, not in CI): Polymon's controller polls 16 simulated modules at 50,000
# counts/s while Spektola's module slot runs a job that loops CLEAR / ACQUIRE / WAIT / WRITE, for
# MODULE_HOURS of module time (default 24) at TIME_SCALE module seconds per wall second (default
# 1000: 24 h in 86 s). It then checks and prints:
#   - every written spectrum equals the module's counts at the write (channels 0/1 aside),
#   - resident memory after the warm-up stays within 5 %,
#   - no growth of open descriptors or sockets,
#   - no Polymon module waited more than three polling cycles for its next poll.
#   bench/soak.sh [MODULE_HOURS] [TIME_SCALE]     SOAK_BUILD: build folder (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
hours=${1:-24}
scale=${2:-1000}
build=${SOAK_BUILD:-build}
cmake --build "$build" -j 2 --target soak_driver >/dev/null
folder=$(mktemp -d /tmp/suite-soak.XXXXXX)
trap 'rm -rf "$folder"' EXIT
export TESSMUX_STATE_DIR="$folder/state"
echo "== soak: $hours h of module time at x$scale ($(awk "BEGIN { print $hours * 3600 / $scale }") s)"
QT_QPA_PLATFORM=offscreen "$build/bench/soak_driver" "$folder" "$hours" "$scale" \
  >"$folder/figures" 2>"$folder/log" || { tail -n 30 "$folder/log"; exit 1; }
cat "$folder/figures"
value() { awk -v k="$1" '$1 == k { print $2 }' "$folder/figures"; }
failed=0
check() { # NAME CONDITION
  if awk "BEGIN { exit !($2) }"; then echo "ok    $1"; else echo "FAIL  $1"; failed=1; fi
}
check "files written ($(value files))" "$(value files) > 0"
check "files equal to the module's counts" "$(value files_mismatched) == 0"
check "resident memory within 5 % after warm-up ($(value rss_growth_percent) %)" \
  "$(value rss_growth_percent) <= 5"
check "open descriptors ($(value fds_warm) -> $(value fds_end))" "$(value fds_end) <= $(value fds_warm)"
check "sockets ($(value sockets_warm) -> $(value sockets_end))" \
  "$(value sockets_end) <= $(value sockets_warm)"
check "longest wait for a poll ($(value max_poll_gap_cycles) cycles)" \
  "$(value max_poll_gap_cycles) <= 3"
check "checkpoints written without error" "$(value checkpoint_error) == 0"
check "no message to the operator ($(value messages))" "$(value messages) == 0"
grep "soak: message" "$folder/log" | sort | uniq -c | head || true
exit $failed
