#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A long fuzz campaign (run by hand, not in CI): every fuzz target of the sanitizer build runs
# for MINUTES minutes on a working corpus seeded from its corpus folder. A crash, a hang (over 10 s
# for one input) or a memory blow-up stops that run; the input is kept as a regression fixture in
# the target's corpus folder (fuzz/<folder>/corpus/<target>/regression-<kind>-<sha1>), so that
# ./test.sh replays it from then on, and the target goes on for the rest of its time. At the end
# a table gives, per target, the executions, the coverage (edges and features), the working
# corpus size and the fixtures found.
#
#   fuzz/campaign.sh [MINUTES] [TARGET...]     MINUTES default 20; no TARGET = all of them
# Environment: FUZZ_BUILD (default build-asan, configured as ./test.sh does when missing),
# FUZZ_WORK (default $FUZZ_BUILD/campaign: working corpora, logs), FUZZ_SECONDS (overrides
# MINUTES, for a short try).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
minutes=${1:-20}
[ $# -gt 0 ] && shift
seconds=${FUZZ_SECONDS:-$((minutes * 60))}
build=${FUZZ_BUILD:-build-asan}
work=${FUZZ_WORK:-$build/campaign}

if [ ! -d "$build/fuzz" ]; then
  echo "== configuring the sanitizer build in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON -DSUITE_BENCH=OFF >/dev/null
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every executable the build puts into its fuzz folder.
  mapfile -t targets < <(ninja -C "$build" -t targets all \
    | sed -nE 's#^fuzz/([A-Za-z0-9_]+): CXX_EXECUTABLE_LINKER.*#\1#p' | sort)
fi
echo "== building ${#targets[@]} fuzz targets in $build"
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "${targets[@]}" >/dev/null

mkdir -p "$work"
summary="$work/summary.txt"
printf '%-32s %12s %8s %8s %8s %s\n' target executions edges features corpus fixtures >"$summary"
for name in "${targets[@]}"; do
  binary="$build/fuzz/$name"
  [ -x "$binary" ] || { echo "-- $name: no binary in $build/fuzz" >&2; continue; }
  seeds=$(find fuzz -type d -path "*/corpus/$name" -print -quit)
  if [ -z "$seeds" ]; then
    # A new corpus folder in the folder that holds the target's source (named after it) or
    # whose CMakeLists.txt declares it by name.
    declared=$(ls fuzz/*/"$name.cpp" 2>/dev/null | head -n 1 || true)
    [ -n "$declared" ] ||
      declared=$(grep -l "suite_add_fuzzer($name[ )]" fuzz/*/CMakeLists.txt | head -n 1 || true)
    [ -n "$declared" ] || { echo "-- $name: no fuzz folder holds it" >&2; continue; }
    seeds="$(dirname "$declared")/corpus/$name"
    mkdir -p "$seeds"
  fi
  corpus="$work/corpus/$name"
  artifacts="$work/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  cp -rn "$seeds"/. "$corpus"/ 2>/dev/null || true
  log="$work/$name.log"
  : >"$log"
  executions=0 fixtures=0
  deadline=$((SECONDS + seconds))
  echo "-- $name (${seconds}s)"
  while [ $SECONDS -lt $deadline ]; do
    left=$((deadline - SECONDS))
    status=0
    LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
      "$binary" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >>"$log" 2>&1 || status=$?
    runs=$(awk '/^== run ended/ { v = "" } /stat::number_of_executed_units:/ { v = $2 } END { print v }' "$log")
    executions=$((executions + ${runs:-0}))
    # Each run appends its stats; the next run counts only its own.
    echo "== run ended ($status)" >>"$log"
    [ "$status" -eq 0 ] && break
    found=0
    for a in "$artifacts"/*; do
      [ -f "$a" ] || continue
      kind=$(basename "$a" | cut -d- -f1)
      sha=$(sha1sum "$a" | cut -c1-12)
      cp "$a" "$seeds/regression-$kind-$sha"
      rm -f "$a"
      echo "   kept $seeds/regression-$kind-$sha" | tee -a "$log"
      fixtures=$((fixtures + 1)) found=1
    done
    # A failure without an input (the target's own start-up) would repeat: stop this target.
    [ $found -eq 1 ] || { echo "   $name failed without an input; see $log" >&2; break; }
  done
  line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  edges=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$line")
  features=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$line")
  size=$(find "$corpus" -type f | wc -l)
  printf '%-32s %12s %8s %8s %8s %s\n' "$name" "$executions" "${edges:--}" "${features:--}" \
    "$size" "$fixtures" >>"$summary"
done
echo "== summary ($summary)"
cat "$summary"
