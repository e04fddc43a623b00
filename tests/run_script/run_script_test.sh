#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# ./run.sh and ./run.sh --polymon without a display, on a built tree: exit status 0 after a run
# that worked (with its screenshots), non-zero when the build, the start or a screenshot fails.
#   run_script_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
work=$(mktemp -d /tmp/suite-run-script.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

unset DISPLAY WAYLAND_DISPLAY
ulimit -c 0 # a program that cannot reach its display aborts
export SUITE_BUILD_DIR=$build DEMO_SECONDS=2

# run CASE EXPECTED [ENV...] -- ARGS...: runs ./run.sh ARGS with ENV in folders of its own and
# compares the exit status (0, or "fail" for any other).
run() {
  local name=$1 expected=$2
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  local dir=$work/$name
  mkdir -p "$dir/modules"
  env SPEKTOLA_DATA="$dir/spektola" POLYMON_DATA="$dir/polymon" TESSMUX_STATE_DIR="$dir/modules" \
    "${env[@]}" "$source_dir/run.sh" "$@" >"$dir/log" 2>&1
  local status=$?
  if { [ "$expected" = 0 ] && [ $status -ne 0 ]; } || { [ "$expected" != 0 ] && [ $status -eq 0 ]; }; then
    fail "$name: exit status $status"
    tail -n 20 "$dir/log" >&2
  fi
  last_dir=$dir
}

# Stand-ins that fail: a build step, and an X server that is never there (its socket is a plain
# file, so the programs cannot connect).
mkdir -p "$work/fake-build" "$work/fake-x"
real_cmake=$(command -v cmake)
cat >"$work/fake-build/cmake" <<SH
#!/bin/sh
[ "\$1" = --build ] && { echo "build failed" >&2; exit 1; }
exec "$real_cmake" "\$@"
SH
cat >"$work/fake-x/Xvfb" <<'SH'
#!/usr/bin/env bash
n=${1#:}
lock=/tmp/.X$n-lock socket=/tmp/.X11-unix/X$n
mkdir -p /tmp/.X11-unix
# The lock names this process, so that no real server takes the display meanwhile.
printf '%10d\n' $$ >"$lock"
: >"$socket"
sleep 120 &
sleeper=$!
trap 'kill $sleeper 2>/dev/null; rm -f "$socket" "$lock"; exit 0' TERM INT
wait
rm -f "$socket" "$lock"
SH
chmod +x "$work/fake-build/cmake" "$work/fake-x/Xvfb"

# Runs that work.
run spektola 0 --
grep -q "^Screenshot: $last_dir/spektola/spektola-screenshot.png$" "$last_dir/log" ||
  fail "spektola: no screenshot named"
[ -s "$last_dir/spektola/spektola-screenshot.png" ] || fail "spektola: no screenshot"
run polymon 0 -- --polymon
for w in main status multi monitor jobcon; do
  [ -s "$last_dir/polymon/polymon-$w.png" ] || fail "polymon: no image of $w"
done

# Runs that fail.
for args in "" --polymon; do
  name=${args:-spektola}
  name=${name#--}
  run "$name-build" fail PATH="$work/fake-build:$PATH" -- $args
  run "$name-start" fail PATH="$work/fake-x:$PATH" -- $args
done
# A screenshot that cannot be written: a folder holds its name.
mkdir -p "$work/spektola-shot/spektola/spektola-screenshot.png" \
  "$work/polymon-shot/polymon/polymon-status.png"
run spektola-shot fail --
run polymon-shot fail -- --polymon

[ $failures -eq 0 ] && echo "run.sh: all cases passed"
exit $((failures > 0))
