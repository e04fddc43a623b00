#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds Spektola and starts it for module 1 against the simulated
# module, in a prepared data folder (language files, default tables, Infseed beside the program).
#   ./run.sh [BASE]   BASE = setup-file base name (default NONE: Spektola01.INF, module 1)
#   ./run.sh --polymon   starts Polymon instead (screenshots of its windows without a display)
# Environment: SPEKTOLA_DATA (data folder, default BUILD/spektola-data), POLYMON_DATA (default
# BUILD/polymon-data), SUITE_BUILD_DIR (BUILD, the build folder, default build), TESSMUX_TIME_SCALE
# (module seconds per second, default 1; 10 without a display), DEMO_SECONDS (default 6).
# Without a display it runs Spektola under Xvfb, starts a measurement through Spektola (its remote
# start command, which stamps the start time as F1 does), saves a screenshot after a few seconds
# and prints its path. Exit status 0 when all of that worked, non-zero when the build, the start
# or the screenshot failed. A relative SUITE_BUILD_DIR is taken from the source folder.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. scripts/deps.sh
suite_install_deps

build=${SUITE_BUILD_DIR:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
# A new build folder is set up for Ninja and RelWithDebInfo; one set up before keeps its settings.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

# ./run.sh --polymon: Polymon in build/polymon-data (or $POLYMON_DATA) against simulated modules;
# without a display, four modules acquiring with a job and images of its five windows.
if [ "${1:-}" = --polymon ]; then
  cmake --build "$build" -j "$(nproc)" --target Polymon PolymonDemo
  data=${POLYMON_DATA:-$build/polymon-data}
  mkdir -p "$data"
  export TESSMUX_STATE_DIR=${TESSMUX_STATE_DIR:-$data/modules}
  cd "$data"
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/bin/Polymon"
  fi
  export TESSMUX_TIME_SCALE=${TESSMUX_TIME_SCALE:-10} DBUS_SESSION_BUS_ADDRESS=disabled:
  export QT_QPA_PLATFORM=xcb
  . "$root/scripts/xvfb.sh"
  trap suite_stop_xvfb EXIT
  suite_start_xvfb
  "$build/tools/PolymonDemo" "${DEMO_SECONDS:-6}" "$data/polymon"
  exit 0
fi
cmake --build "$build" -j "$(nproc)" \
  --target Spektola Infseed spektola_lang SpektolaDemo jobconctl default_data

data=${SPEKTOLA_DATA:-$build/spektola-data}
mkdir -p "$data"
cp -f "$build"/lang/SPKTJPN.LNG "$build"/lang/SPKTUSA.LNG "$data/"
for f in mca.iso std_mix.eng gamma_lines.csv half_lives.csv; do
  [ -f "$build/data/$f" ] && cp -f "$build/data/$f" "$data/"
done
export TESSMUX_STATE_DIR=${TESSMUX_STATE_DIR:-$data/modules}
base=${1:-NONE}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cd "$data"
  exec "$build/bin/Spektola" "$base"
fi

# No display: a virtual one, Spektola online with module 1, a measurement started in it as the
# operator starts one (so the window shows its start time), and a screenshot after a few seconds.
export TESSMUX_TIME_SCALE=${TESSMUX_TIME_SCALE:-10}
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb
name=Spektola01.INF
[ "$base" != NONE ] && name="${base}01.INF"
[ -f "$data/$name" ] || "$build/bin/Infseed" "$data/$name" >/dev/null
printf '1' | dd of="$data/$name" bs=1 seek=1001 conv=notrunc status=none # online flag
title="MCA USB R-Case monitoring program for windows. (MCA# 1)"

. scripts/xvfb.sh
spektola=""
cleanup() {
  if [ -n "$spektola" ]; then
    kill "$spektola" 2>/dev/null || true
    wait "$spektola" 2>/dev/null || true
  fi
  suite_stop_xvfb
}
trap cleanup EXIT
suite_start_xvfb
(cd "$data" && exec "$build/bin/Spektola" "$base") &
spektola=$!
# Start-up has finished when the window takes remote commands; then stop, clear and start the
# module through Spektola, which stamps the start time as F1 does.
started=""
for _ in $(seq 150); do
  if ! kill -0 "$spektola" 2>/dev/null; then
    echo "Spektola ended during its start-up" >&2
    exit 1
  fi
  if "$build/bin/jobconctl" --exists "$title"; then
    replies=$("$build/bin/jobconctl" "$title" stop clear start 2>&1 || true)
    if grep -qx 'handled 3 1' <<<"$replies"; then
      started=1
      break
    fi
  fi
  sleep 0.2
done
if [ -z "$started" ]; then
  echo "Spektola did not start a measurement" >&2
  exit 1
fi
sleep "${DEMO_SECONDS:-6}"
if ! kill -0 "$spektola" 2>/dev/null; then
  echo "Spektola ended during the measurement" >&2
  exit 1
fi
shot="$data/spektola-screenshot.png"
"$build/tools/SpektolaDemo" snap "$shot"
echo "Screenshot: $shot"
