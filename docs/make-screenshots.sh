#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the pictures of the user guide (docs/images/*.png) from the real programs: the suite is
# installed into a temporary folder and started there, under a virtual X server, against
# simulated modules; keys are sent with xdotool as a user would press them.
#   docs/make-screenshots.sh [BUILD_DIR]   (default build; the build must be complete)
# Needs Xvfb and xdotool (scripts/deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
images=$root/docs/images
work=$(mktemp -d /tmp/suite-screenshots.XXXXXX)
# The operator's folder, as the pictures show its path: a folder of the user's own, not a
# temporary one (made fresh here and removed at the end).
lab=$HOME/Spektola-guide-lab
[ -e "$lab" ] && { echo "$lab exists: move it away first" >&2; exit 1; }
. scripts/xvfb.sh
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  suite_stop_xvfb
  rm -rf "$work" "$lab"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/tree" >/dev/null
tree=$work/tree
export XDG_RUNTIME_DIR=$work/runtime TESSMUX_STATE_DIR=$work/modules
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$TESSMUX_STATE_DIR" "$images"
chmod 700 "$XDG_RUNTIME_DIR"
# Module 1 (serial 0000) holds a mixed calibration source on a germanium detector.
cat >"$work/modules.conf" <<'CONF'
[module 0000]
activity = Eu-152:40000, Cs-137:20000, Co-60:20000, Y-88:15000
detector = hpge
seed = 7
[module *]
source = Cs-137:2, Co-60:1
CONF
export TESSMUX_CONFIG=$work/modules.conf TESSMUX_TIME_SCALE=40
suite_start_xvfb 1280x1024x24

title="MCA USB R-Case monitoring program for windows. (MCA# 1)"
snap() { # snap FILE [WINDOW]
  "$build/tools/SpektolaDemo" snap "$images/$1" ${2:+"$2"}
  echo "docs/images/$1"
}
window_of() { # window_of REGEX: waits for a window whose title matches and prints its id
  local i id
  for i in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$1\"" >&2
  return 1
}
keys() { # keys WINDOW KEY...: focus the window, then press the keys one after another
  xdotool windowfocus --sync "$1"
  shift
  local k
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.4
  done
}
start_spektola() {
  (cd "$lab" && exec "$tree/bin/Spektola" NONE) >>"$work/spektola.log" 2>&1 &
  pids+=($!)
  spektola=$(window_of "MCA# 1")
  for _ in $(seq 100); do # start-up has finished when the window takes remote commands
    "$tree/bin/jobconctl" --exists "$title" && break
    sleep 0.1
  done
  sleep 1
}
click() { # click WINDOW X Y: a left click at a point of the window
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}
stop_spektola() {
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
}

# First start in an empty folder: language file and tables come from the installed tree; the
# tables are then copied into the folder, as an operator keeps them beside the setup file.
mkdir -p "$lab"
start_spektola
snap first-start.png "$spektola"
stop_spektola
cp "$tree/share/gamma-suite/mca.iso" "$tree/share/gamma-suite/std_mix.eng" "$lab/"

# A measurement: Spektola connects at start-up (online flag) and starts the module as F1 does
# (through the remote start command), so the window shows the start time; the spectrum grows.
printf '1' | dd of="$lab/Spektola01.INF" bs=1 seek=1001 conv=notrunc status=none
start_spektola
started=""
for _ in $(seq 50); do
  replies=$("$tree/bin/jobconctl" "$title" stop clear start || true)
  grep -qx 'handled 3 1' <<<"$replies" && { started=1; break; }
  sleep 0.2
done
[ -n "$started" ] || { echo "Spektola did not start the measurement" >&2; exit 1; }
keys "$spektola" alt+i # Line/Dot: the spectrum as a line
sleep 8
snap measurement.png "$spektola"

# Peak search (Calc > Peak Search...): the dialog, then the peaks found as ROIs.
"$tree/bin/jobconctl" "$title" stop >/dev/null
keys "$spektola" alt+k p
dialog=$(window_of "^frmPeakFind$")
click "$dialog" 190 51 # Sensitivity: 10 finds the clear peaks only
xdotool key ctrl+a
xdotool type 10.00
snap peak-search.png "$dialog"
keys "$dialog" alt+o # OK
sleep 2
snap peaks.png "$spektola"

# Activities: Calc > 効率校正... fits the efficiency on the spectrum of the source, whose
# certificate gives its activities in Bq now; Calc > 放射能 [Bq]... gives the activities of the
# same spectrum with that curve. The file choosers take typed paths; the buttons are clicked at
# their places in the windows' layouts.
now=$(date '+%Y-%m-%d %H:%M:%S')
cat >"$lab/certificate.csv" <<CERT
nuclide,activity_Bq,reference,relative_uncertainty
Eu-152,40000,$now,0.02
Cs-137,20000,$now,0.015
Co-60,20000,$now,0.015
Y-88,15000,$now,0.02
CERT
choose_file() { # choose_file PATH: types PATH into the file chooser that has just opened
  sleep 1
  xdotool type -- "$1"
  xdotool key Return
  sleep 1
}
keys "$spektola" alt+k y
efficiency=$(window_of "^Efficiency calibration")
click "$efficiency" 707 21 # Certificate...
choose_file "$lab/certificate.csv"
click "$efficiency" 51 737 # Calibrate
sleep 2
snap efficiency.png "$efficiency"
click "$efficiency" 622 737 # Save...
choose_file "$lab/hpge_eff.csv"
click "$efficiency" 708 737 # Close
keys "$spektola" alt+k b
activity=$(window_of "^Activity")
click "$activity" 1043 21 # Efficiency...
choose_file "$lab/hpge_eff.csv"
click "$activity" 44 577 # Calculate
sleep 2
snap activity.png "$activity"
click "$activity" 1050 577 # Close

# The job window (Run > Job Control...).
keys "$spektola" alt+n j
jobs=$(window_of "^Jobcon$")
# Rows are inserted before END: a click on the row, one on the command in the list, Insert,
# then the parameter typed into its cell (positions in the window's layout).
job_row() { # job_row ROW COMMAND [PARAMETER]
  local y=$((63 + 16 * ($1 - 1))) item
  case $2 in
    ACQUIRE) item=46 ;; WAIT) item=72 ;; WRITE) item=85 ;; LOOP) item=124 ;;
    CLEAR) item=137 ;; NEXT) item=150 ;;
  esac
  click "$jobs" 80 "$y"
  click "$jobs" 330 "$item"
  click "$jobs" 383 270
  if [ -n "${3:-}" ]; then
    click "$jobs" 180 "$y"
    xdotool type -- "$3"
    xdotool key Return
  fi
}
job_row 1 LOOP 3
job_row 2 CLEAR
job_row 3 ACQUIRE 600
job_row 4 WAIT -1
job_row 5 WRITE run.dat
job_row 6 NEXT
click "$jobs" 80 63
snap jobs.png "$jobs"
stop_spektola

# Polymon: four modules acquiring, its main window, status panel and multi display.
mkdir -p "$work/polymon"
(cd "$work/polymon" && "$build/tools/PolymonDemo" 6 "$work/polymon/shot" >/dev/null)
for w in main status multi monitor; do
  cp "$work/polymon/shot-$w.png" "$images/polymon-$w.png"
  echo "docs/images/polymon-$w.png"
done

# spektola-cli: a minute of module 1 acquired from a script, then drawn as the plot command
# draws it (steps, channel and keV axes, times in seconds).
(cd "$lab" && "$tree/bin/spektola-cli" acquire --serial 0000 --preset 60 --channels 4096 \
  --lld 60 --quiet mix.spe >/dev/null &&
  "$tree/bin/spektola-cli" plot mix.spe "$images/cli-plot.png" --log >/dev/null)
echo "docs/images/cli-plot.png"
