# SPDX-License-Identifier: Apache-2.0
# Shared steps of the install and package tests: run the programs of an installed tree (the
# folder that holds bin/, lib/ and share/) the way a user does. Sourced; needs $work.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The title of Spektola's main window for module 1 started with the parameter NONE.
spektola_title="MCA USB R-Case monitoring program for windows. (MCA# 1)"
spektola_pid=""

stop_spektola() {
  if [ -n "$spektola_pid" ]; then
    kill "$spektola_pid" 2>/dev/null || true
    wait "$spektola_pid" 2>/dev/null || true
    spektola_pid=""
  fi
}

# The suite's programs and libraries in a tree, as paths relative to it.
suite_files() {
  local tree=$1
  (cd "$tree" && ls -d bin/* lib/gamma-suite/* 2>/dev/null; find lib* -name 'lib*.so*')
}

# Every program and library of the suite finds its libraries inside the tree. The files are
# those of the tree UNPACKED (the tree itself unless given): an installed tree (/usr) holds
# other programs too.
check_libraries() {
  local tree=$1 unpacked=${2:-$1} f
  for f in $(suite_files "$unpacked"); do
    f=$tree/$f
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    file -b "$f" | grep -q ELF || continue
    if ldd "$f" | grep -q "not found"; then
      ldd "$f" >&2
      fail "$f: a library is not found"
    fi
    if ldd "$f" | grep -E "lib(numbra|tessmux)\.so" | grep -vq " => $tree/"; then
      ldd "$f" >&2
      fail "$f: a library of the suite comes from outside the tree"
    fi
  done
}

# Infseed (the internal helper in lib/gamma-suite) writes a 1024-byte setup file.
run_infseed() {
  local tree=$1 dir=$work/infseed-run
  mkdir -p "$dir"
  (cd "$dir" && "$tree/lib/gamma-suite/Infseed" Test01.INF >/dev/null) || fail "Infseed ended with an error"
  [ "$(stat -c %s "$dir/Test01.INF")" = 1024 ] || fail "Infseed wrote no 1024-byte setup file"
  echo "ok: Infseed"
}

# Starts Spektola offscreen for module 1 in an empty folder and waits up to $2 seconds until
# its main window takes remote commands: that happens when start-up has finished, which a
# message box at start-up (no language file, a setup file that cannot be read) holds up, since
# nobody answers it. Returns 0 when the window took commands in time.
start_spektola() {
  local tree=$1 seconds=$2 folder=$3 i
  mkdir -p "$folder" "$work/modules" "$work/runtime"
  chmod 700 "$work/runtime"
  (cd "$folder" &&
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime TESSMUX_STATE_DIR=$work/modules \
      DBUS_SESSION_BUS_ADDRESS=disabled: exec "$tree/bin/Spektola" NONE) \
    >"$work/spektola.log" 2>&1 &
  spektola_pid=$!
  for i in $(seq $((seconds * 10))); do
    if XDG_RUNTIME_DIR=$work/runtime "$tree/bin/jobconctl" --exists "$spektola_title"; then
      return 0
    fi
    kill -0 "$spektola_pid" 2>/dev/null || {
      cat "$work/spektola.log" >&2
      fail "Spektola ended during start-up"
    }
    sleep 0.1
  done
  return 1
}

# A first start in an empty folder reaches the main window without a message box: language
# file and default tables come from the tree's shared folder, Infseed from lib/gamma-suite.
run_spektola_first_start() {
  local tree=$1 folder=$work/first-start
  start_spektola "$tree" 30 "$folder" || {
    cat "$work/spektola.log" >&2
    fail "Spektola did not reach its main window within 30 s (a message box at start-up?)"
  }
  [ -f "$folder/Spektola01.INF" ] || fail "no setup file in the start-up folder"
  stop_spektola
  [ -z "$(ls -A "$folder" | grep -v '^Spektola01.INF$')" ] ||
    fail "files copied into the start-up folder: $(ls "$folder")"
  echo "ok: Spektola reached its main window in an empty folder"
}
