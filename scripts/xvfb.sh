#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A virtual X server for runs without a display (./run.sh, ./test.sh, docs/make-screenshots.sh).
# Sourced. The server keeps running when its last client goes (-noreset).
#   suite_start_xvfb [SCREEN]   starts Xvfb on a free display (SCREEN default 1024x768x24),
#                               exports DISPLAY and sets suite_xvfb_pid; fails when none starts
#   suite_stop_xvfb             ends it
suite_xvfb_pid=""

suite_start_xvfb() {
  local screen=${1:-1024x768x24} n
  for n in $(seq 90 189); do
    { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
    Xvfb ":$n" -screen 0 "$screen" -noreset -nolisten tcp >/dev/null 2>&1 &
    suite_xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$suite_xvfb_pid" 2>/dev/null
    suite_xvfb_pid=""
  done
  echo "no virtual X server could be started" >&2
  return 1
}

suite_stop_xvfb() {
  if [ -n "$suite_xvfb_pid" ]; then
    kill "$suite_xvfb_pid" 2>/dev/null || true
    wait "$suite_xvfb_pid" 2>/dev/null || true
    suite_xvfb_pid=""
  fi
}
