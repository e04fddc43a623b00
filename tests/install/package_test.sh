#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages: built with CPack from the build folder into OUT_DIR (kept there for the
# lintian test), their contents and metadata checked, then run. They are installed with dpkg only
# as root on a disposable CI machine (CI=true) where none of them is installed; everywhere else
# they are unpacked with dpkg-deb -x into one fresh root and run in place.
#   package_test.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/suite-package.XXXXXX)
. "$here/run_installed.sh"
trap 'stop_spektola; rm -rf "$work"' EXIT

rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
rm -rf "$out/_CPack_Packages"
packages=(gamma-suite libnumbra1 libtessmux1 gamma-suite-dev)
declare -A deb
for name in "${packages[@]}"; do
  deb[$name]=$(ls "$out/${name}_"*.deb 2>/dev/null) || fail "no package $name: $(ls "$out")"
  echo "package: $(basename "${deb[$name]}") ($(stat -c %s "${deb[$name]}") bytes)"
done
[ "$(ls "$out"/*.deb | wc -l)" = ${#packages[@]} ] || fail "other packages: $(ls "$out")"

field() { dpkg-deb -f "${deb[$1]}" "$2"; }
version=$(field gamma-suite Version)
[[ $version == *-* ]] || fail "version $version has no Debian revision"
depends=$(field gamma-suite Depends)
# libasound2: the device service captures sound cards through ALSA (dpkg-shlibdeps finds it).
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6 \
  libasound2 "libnumbra1 (= $version)" "libtessmux1 (= $version)"; do
  [[ $depends == *"$lib"* ]] || fail "gamma-suite: Depends lacks $lib: $depends"
done
for lib in libnumbra1 libtessmux1; do
  [[ $(field gamma-suite-dev Depends) == *"$lib (= $version)"* ]] || fail "gamma-suite-dev does not depend on $lib"
  [ "$(field $lib Section)" = libs ] || fail "$lib: section $(field $lib Section)"
done

# Each package's files: the shared libraries by soname in the multiarch folder, the .so links,
# headers and pkg-config files in -dev, and every package has its copyright file and changelog.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
contents() { dpkg-deb -c "${deb[$1]}" | awk '{print $6}' | sed 's#^\./#/#'; }
expect_in() { # PACKAGE PATH...
  local name=$1 f
  shift
  contents "$name" >"$work/files"
  for f in "$@"; do
    grep -qx "$f" "$work/files" || fail "not in $name: $f"
  done
}
libdir=/usr/lib/$multiarch
expect_in libnumbra1 "$libdir/libnumbra.so.1" "$libdir/libnumbra.so.1.0.0"
expect_in libtessmux1 "$libdir/libtessmux.so.1" "$libdir/libtessmux.so.1.0.0"
expect_in gamma-suite-dev "$libdir/libnumbra.so" "$libdir/libtessmux.so" \
  /usr/include/numbra/numbra.h /usr/include/tessmux/tessmux.h \
  "$libdir/pkgconfig/numbra.pc" "$libdir/pkgconfig/tessmux.pc"
expect_in gamma-suite /usr/bin/Spektola /usr/bin/Polymon /usr/bin/Plotwerk /usr/bin/jobconctl \
  /usr/bin/tessmuxctl /usr/lib/gamma-suite/Infseed \
  /usr/share/gamma-suite/SPKTUSA.LNG /usr/share/gamma-suite/SPKTJPN.LNG \
  /usr/share/gamma-suite/mca.iso /usr/share/gamma-suite/std_mix.eng \
  /usr/share/gamma-suite/gamma_lines.csv \
  /usr/share/applications/org.gammasuite.spektola.desktop \
  /usr/share/applications/org.gammasuite.polymon.desktop \
  /usr/share/metainfo/org.gammasuite.spektola.metainfo.xml \
  /usr/share/metainfo/org.gammasuite.polymon.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.gammasuite.spektola.svg \
  /usr/share/icons/hicolor/scalable/apps/org.gammasuite.polymon.svg \
  /usr/share/mime/packages/gamma-suite.xml \
  /usr/share/bash-completion/completions/tessmuxctl \
  /usr/share/bash-completion/completions/jobconctl \
  /usr/share/doc/gamma-suite/user-guide.md
for name in "${packages[@]}"; do
  expect_in "$name" "/usr/share/doc/$name/copyright" "/usr/share/doc/$name/changelog.Debian.gz"
  if contents "$name" | grep -q "/build\|_CPack_Packages\|/tests/\|CMakeFiles\|\.cmake$"; then
    fail "build files in $name: $(contents "$name" | grep "/build\|_CPack_Packages\|/tests/\|CMakeFiles\|\.cmake$" | head -3)"
  fi
  # The library cache is updated by the ldconfig trigger, not by maintainer scripts.
  dpkg-deb --ctrl-tarfile "${deb[$name]}" | tar -t >"$work/control"
  if grep -qE "postinst|postrm" "$work/control"; then fail "$name has maintainer scripts"; fi
done
for lib in libnumbra1 libtessmux1; do
  dpkg-deb -I "${deb[$lib]}" triggers | grep -qx "activate-noawait ldconfig" || fail "$lib: no ldconfig trigger"
done
# Only the libraries' packages hold shared libraries.
for name in gamma-suite gamma-suite-dev; do
  ! contents "$name" | grep -q '\.so\.[0-9]' || fail "$name holds a shared library"
done
echo "ok: four packages, their files, fields and triggers"

for name in "${packages[@]}"; do dpkg-deb -x "${deb[$name]}" "$work/root"; done
root=$work/root/usr
desktop-file-validate "$root"/share/applications/*.desktop || fail "desktop-file-validate"
entry=$root/share/applications/org.gammasuite.spektola.desktop
grep -q "^Icon=org.gammasuite.spektola$" "$entry" || fail "the Spektola entry names another icon"
# Every type the entry opens is defined by the installed types, and the database takes them.
mime=$root/share/mime/packages/gamma-suite.xml
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
  grep -q "<mime-type type=\"$type\"" "$mime" || fail "MIME type $type is not defined"
done
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
update-mime-database "$work/mime" 2>/dev/null || fail "update-mime-database"
appstreamcli validate --pedantic --no-net "$root"/share/metainfo/*.metainfo.xml >"$work/appstream" 2>&1 ||
  { cat "$work/appstream"; fail "appstreamcli validate"; }
if grep -E "^ +[EWIP]: " "$work/appstream"; then fail "appstreamcli validate --pedantic has remarks"; fi
echo "ok: desktop entries, file types, AppStream metadata"

# Manual pages: one per program in PATH; spektola-cli's lists its commands.
export MANPATH=$root/share/man
for program in "$root"/bin/*; do
  name=$(basename "$program")
  man -w "$name" >/dev/null 2>&1 || fail "man $name: no manual page"
  LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings "$name" 2>"$work/man.err" >"$work/man.txt" || fail "man $name"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man $name: warnings"; }
done
LC_ALL=C.UTF-8 MANWIDTH=100 man spektola-cli >"$work/man.txt"
for command in $("$root/bin/spektola-cli" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'); do
  grep -q "usage: spektola-cli $command" "$work/man.txt" || fail "man spektola-cli does not show $command"
done
echo "ok: manual pages"

# Completions, in the folder bash-completion loads them from by the command's name.
completions=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null ||
  echo /usr/share/bash-completion/completions)
[ "$completions" = /usr/share/bash-completion/completions ] || fail "bash-completion looks in $completions"
complete_words() { # the completions of the words given (the last one is completed)
  PATH=$root/bin:$PATH bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$0/share/bash-completion/completions/$1"
    COMP_WORDS=("${@:1}"); COMP_CWORD=$(($# - 1)); COMP_LINE="${*:1}"; COMP_POINT=${#COMP_LINE}
    "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$1" "${@: -1}" "${@: -2:1}"
    printf "%s\n" "${COMPREPLY[@]}"' "$root" "$@"
}
[ "$(complete_words spektola-cli pe)" = peaks ] || fail "spektola-cli pe<TAB>: $(complete_words spektola-cli pe)"
complete_words spektola-cli convert --t | grep -qx -- --to || fail "spektola-cli convert --t<TAB>"
[ "$(complete_words tessmuxctl adv)" = advance ] || fail "tessmuxctl adv<TAB>: $(complete_words tessmuxctl adv)"
[ "$(complete_words jobconctl "MCA" st)" = "$(printf 'stop\nstart\nstatus')" ] ||
  fail "jobconctl TITLE st<TAB>: $(complete_words jobconctl "MCA" st)"
echo "ok: bash completions"

if [ "$(id -u)" = 0 ] && [ "${CI:-}" = true ] && ! dpkg-query -W "${packages[@]}" >/dev/null 2>&1; then
  echo "installing with dpkg -i (root on a CI machine)"
  dpkg -i "${deb[@]}" || fail "dpkg -i"
  trap 'stop_spektola; dpkg -r "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  root=/usr
fi
# Without dpkg the unpacked libraries are found where the system would have them.
[ "$root" = /usr ] || export LD_LIBRARY_PATH=$root/lib/$multiarch
check_libraries "$root" "$work/root/usr"
mkdir -p "$work/empty"
for program in $(cd "$work/root/usr" && ls -d bin/* lib/gamma-suite/*); do
  program=$root/$program
  v=$(cd "$work/empty" && env -u DISPLAY QT_QPA_PLATFORM= "$program" --version) ||
    fail "$(basename "$program") --version: status $?"
  [[ $v == "$(basename "$program") 1."* ]] || fail "$(basename "$program") --version: $v"
done
echo "ok: every program's --version"
run_infseed "$root"
run_spektola_first_start "$root"

# A spectrum file opened from the desktop: the entry's command with the file for %f (module 1
# chosen on the command line instead of in the input box), in a fresh home folder.
mkdir -p "$work/spectra" "$work/home"
(cd "$work/spectra" && TESSMUX_STATE_DIR=$work/modules TESSMUX_TIME_SCALE=1000 \
  "$root/bin/spektola-cli" acquire --serial 7 --preset 30 --channels 1024 "run 1.dat" >/dev/null 2>&1) ||
  fail "spektola-cli acquire"
mapfile -d '' command < <(python3 "$here/desktop_exec.py" "$entry" "$work/spectra/run 1.dat")
[ ${#command[@]} -gt 0 ] || fail "the desktop entry gives no command"
(HOME=$work/home PATH=$root/bin:$PATH QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime \
  TESSMUX_STATE_DIR=$work/modules DBUS_SESSION_BUS_ADDRESS=disabled: \
  exec "${command[@]}" NONE) >"$work/spektola.log" 2>&1 &
spektola_pid=$!
for i in $(seq 300); do
  XDG_RUNTIME_DIR=$work/runtime "$root/bin/jobconctl" --exists "$spektola_title" && break
  kill -0 "$spektola_pid" 2>/dev/null || { cat "$work/spektola.log"; fail "Spektola ended (desktop entry)"; }
  [ "$i" -lt 300 ] || fail "Spektola from the desktop entry did not reach its main window"
  sleep 0.1
done
stop_spektola
[ "$(ls "$work/home/Spektola")" = Spektola01.INF ] ||
  fail "the desktop entry's folder holds $(ls "$work/home/Spektola")"
echo "ok: Spektola opened a spectrum file through its desktop entry"
