#!/usr/bin/env bash
# Installs what is missing, builds Spektola and starts it for module 1 against the simulated
# module, in a prepared data folder (language files, default tables, Infseed beside the program).
#   ./run.sh [BASE]   BASE = setup-file base name (default NONE: Spektola01.INF, module 1)
#   ./run.sh --polymon   starts Polymon instead (screenshots of its windows without a display)
# Environment: SPEKTOLA_DATA (data folder, default build/spektola-data), TESSMUX_TIME_SCALE
# (module seconds per second, default 1; 10 without a display), DEMO_SECONDS (default 6).
# Without a display it runs Spektola under Xvfb for a few seconds of acquisition, saves a
# screenshot and prints its path.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. scripts/deps.sh
suite_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# ./run.sh --polymon: Polymon in build/polymon-data (or $POLYMON_DATA) against simulated modules;
# without a display, four modules acquiring with a job and images of its five windows.
if [ "${1:-}" = --polymon ]; then
  cmake --build build -j "$(nproc)" --target Polymon PolymonDemo
  data=${POLYMON_DATA:-$root/build/polymon-data}
  mkdir -p "$data"
  export TESSMUX_STATE_DIR=${TESSMUX_STATE_DIR:-$data/modules}
  cd "$data"
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$root/build/bin/Polymon"
  fi
  export TESSMUX_TIME_SCALE=${TESSMUX_TIME_SCALE:-10} DBUS_SESSION_BUS_ADDRESS=disabled:
  . "$root/scripts/xvfb.sh"
  trap suite_stop_xvfb EXIT
  suite_start_xvfb
  "$root/build/tools/PolymonDemo" "${DEMO_SECONDS:-6}" "$data/polymon"
  exit 0
fi
cmake --build build -j "$(nproc)" --target Spektola Infseed spektola_lang SpektolaDemo default_data

data=${SPEKTOLA_DATA:-$root/build/spektola-data}
mkdir -p "$data"
cp -f build/lang/SPKTJPN.LNG build/lang/SPKTUSA.LNG "$data/"
for f in build/data/mca.iso build/data/std_mix.eng build/data/gamma_lines.csv build/data/half_lives.csv; do
  [ -f "$f" ] && cp -f "$f" "$data/"
done
export TESSMUX_STATE_DIR=${TESSMUX_STATE_DIR:-$data/modules}
base=${1:-NONE}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cd "$data"
  exec "$root/build/bin/Spektola" "$base"
fi

# No display: a virtual one, a measurement already running in the module, Spektola
# reconnecting to it at start-up, and a screenshot after a few seconds.
export TESSMUX_TIME_SCALE=${TESSMUX_TIME_SCALE:-10}
export DBUS_SESSION_BUS_ADDRESS=disabled:
name=Spektola01.INF
[ "$base" != NONE ] && name="${base}01.INF"
[ -f "$data/$name" ] || build/bin/Infseed "$data/$name" >/dev/null
printf '1' | dd of="$data/$name" bs=1 seek=1001 conv=notrunc status=none # online flag
build/tools/SpektolaDemo start 0000 1000

. scripts/xvfb.sh
spektola=""
trap '[ -n "$spektola" ] && kill "$spektola" 2>/dev/null; suite_stop_xvfb' EXIT
suite_start_xvfb
(cd "$data" && exec "$root/build/bin/Spektola" "$base") &
spektola=$!
sleep "${DEMO_SECONDS:-6}"
shot="$data/spektola-screenshot.png"
build/tools/SpektolaDemo snap "$shot"
kill "$spektola" 2>/dev/null || true
wait "$spektola" 2>/dev/null || true
echo "Screenshot: $shot"
