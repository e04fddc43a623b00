#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed tree as a user gets it: `cmake --install` into a temporary prefix, the tree
# moved elsewhere, and its programs run from the new place.
#   install_test.sh BUILD_DIR LIBDIR HAS_SPEKTOLA_CLI(0|1)
set -euo pipefail
build=$1
libdir=$2
has_cli=$3
work=$(mktemp -d /tmp/suite-install.XXXXXX)
. "$(dirname "$0")/run_installed.sh"
trap 'stop_spektola; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/first" "$work/moved"
tree=$work/moved

for f in bin/Spektola bin/Polymon bin/Plotwerk lib/gamma-suite/Infseed bin/tessmuxctl bin/jobconctl \
  "$libdir/libnumbra.so" "$libdir/libnumbra.so.1" "$libdir/libtessmux.so" "$libdir/libtessmux.so.1" \
  include/numbra/numbra.h include/tessmux/tessmux.h \
  "$libdir/pkgconfig/numbra.pc" "$libdir/pkgconfig/tessmux.pc" \
  share/gamma-suite/SPKTJPN.LNG share/gamma-suite/SPKTUSA.LNG share/gamma-suite/mca.iso \
  share/gamma-suite/std_mix.eng share/gamma-suite/gamma_lines.csv \
  share/doc/gamma-suite/user-guide.md share/applications/org.gammasuite.spektola.desktop \
  share/applications/org.gammasuite.polymon.desktop \
  share/metainfo/org.gammasuite.spektola.metainfo.xml \
  share/icons/hicolor/scalable/apps/org.gammasuite.spektola.svg \
  share/mime/packages/gamma-suite.xml share/doc/gamma-suite/copyright \
  share/bash-completion/completions/tessmuxctl share/bash-completion/completions/jobconctl; do
  [ -e "$tree/$f" ] || fail "not installed: $f"
done
# Everything the build generates into its data folder is installed.
for f in "$build"/data/*; do
  case "$f" in *.cmake) continue ;; esac
  [ -f "$f" ] || continue
  cmp -s "$f" "$tree/share/gamma-suite/$(basename "$f")" || fail "not installed: data/$(basename "$f")"
done
[ -z "$(find "$tree/share" -name CMakeFiles -o -name '*.cmake')" ] || fail "CMake files installed"
# The internal helper is not in PATH; every program there has its manual page.
[ ! -e "$tree/bin/Infseed" ] || fail "Infseed installed in bin"
for program in "$tree"/bin/*; do
  [ -f "$tree/share/man/man1/$(basename "$program").1.gz" ] || fail "no manual page of $(basename "$program")"
done
# The installed programs and libraries name only $ORIGIN-relative library folders.
for f in "$tree"/bin/* "$tree"/lib/gamma-suite/* "$tree/$libdir"/lib*.so; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  case "$runpath" in
    "" | '$ORIGIN'*) ;;
    *) fail "$f: RUNPATH $runpath" ;;
  esac
done
check_libraries "$tree"
echo "ok: installed files, moved tree resolves its libraries"

# The user guide as HTML, where Help looks for it without an INDEX.HTM in the help path
# (bin/../share/doc/gamma-suite/user-guide.html): the whole guide with its pictures.
guide=$tree/share/doc/gamma-suite/user-guide.html
[ -f "$guide" ] || fail "not installed: share/doc/gamma-suite/user-guide.html"
sections=$(grep -c '^## ' "$tree/share/doc/gamma-suite/user-guide.md")
[ "$(grep -c '<h2' "$guide")" = "$sections" ] || fail "user-guide.html lacks sections of the guide"
pictures=$(grep -o '<img [^>]*src="[^"]*"' "$guide" | sed 's/.*src="\([^"]*\)"/\1/')
[ -n "$pictures" ] || fail "user-guide.html shows no pictures"
for picture in $pictures; do
  [ -f "$tree/share/doc/gamma-suite/$picture" ] || fail "user-guide.html: $picture not installed"
done
grep -q '<meta charset="utf-8">' "$guide" || fail "user-guide.html names no character set"
echo "ok: the user guide as HTML for Help"

# Every program answers --help and --version on standard output with status 0, without a
# display and without writing a file (Infseed once wrote a file named "--help").
mkdir -p "$work/empty"
for program in "$tree"/bin/* "$tree"/lib/gamma-suite/*; do
  for option in --help --version; do
    out=$(cd "$work/empty" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= \
      "$program" "$option" 2>"$work/stderr") || fail "$(basename "$program") $option: status $?"
    [ -n "$out" ] || fail "$(basename "$program") $option: nothing on standard output"
    [ -z "$(ls -A "$work/empty")" ] || fail "$(basename "$program") $option wrote $(ls -A "$work/empty")"
  done
  [[ "$out" == *" 1."* ]] || fail "$(basename "$program") --version: $out"
done
echo "ok: every program answers --help and --version"

# The libraries as a developer uses them: pkg-config and a small program against both headers.
export PKG_CONFIG_PATH=$tree/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs numbra tessmux)
for lib in numbra tessmux; do
  [ "$(realpath "$(pkg-config --variable=includedir $lib)")" = "$tree/include" ] &&
    [ "$(realpath "$(pkg-config --variable=libdir $lib)")" = "$tree/$libdir" ] ||
    fail "pkg-config $lib gives $flags"
done
cat >"$work/use.c" <<'C'
#include <numbra/numbra.h>
#include <tessmux/tessmux.h>
#include <stdio.h>
int main(void) {
    char numbra[24] = {0};
    Numbra_Ver(numbra);
    printf("%s\n", numbra);
    return 0;
}
C
# shellcheck disable=SC2086
cc -o "$work/use" "$work/use.c" $flags -Wl,-rpath,"$tree/$libdir" || fail "building against the headers"
"$work/use" | grep -q "^Numbra Ver" || fail "the program built against libnumbra does not run"
echo "ok: headers and pkg-config files"

run_infseed "$tree"
if [ "$has_cli" = 1 ]; then
  # A minute of a simulated module (through the tree's libtessmux), then info, and the peak
  # search with the isotope table of the shared folder.
  [ -x "$tree/bin/spektola-cli" ] || fail "spektola-cli is built but not installed"
  cli() {
    (cd "$work/cli" && TESSMUX_STATE_DIR=$work/modules TESSMUX_TIME_SCALE=1000 \
      "$tree/bin/spektola-cli" "$@") >"$work/cli.log" 2>&1 || { cat "$work/cli.log"; fail "spektola-cli $*"; }
  }
  mkdir -p "$work/cli"
  cli acquire --serial 5 --preset 60 --channels 1024 run.dat
  cli info run.dat
  grep -q "^channels: *1024$" "$work/cli.log" || { cat "$work/cli.log"; fail "spektola-cli info"; }
  cli peaks run.dat
  echo "ok: spektola-cli acquire, info and peaks"
else
  echo "skipped: spektola-cli info (no spektola-cli in this build)"
fi

# Without the shared folder the same start stops at the language file's warning box: the check
# below sees a box that holds up start-up.
mv "$tree/share/gamma-suite" "$tree/share/gamma-suite.away"
if start_spektola "$tree" 4 "$work/without-shared"; then
  fail "Spektola started without a language file and without a warning box"
fi
stop_spektola
mv "$tree/share/gamma-suite.away" "$tree/share/gamma-suite"

# Spektola starts Infseed from lib/gamma-suite: a stand-in there notes its start and runs it.
helper=$tree/lib/gamma-suite/Infseed
mv "$helper" "$helper.real"
printf '#!/bin/sh\ntouch "%s"\nexec "%s" "$@"\n' "$work/infseed-started" "$helper.real" >"$helper"
chmod +x "$helper"
run_spektola_first_start "$tree"
[ -f "$work/infseed-started" ] || fail "Spektola did not start Infseed from lib/gamma-suite"
mv "$helper.real" "$helper"
echo "ok: Spektola started Infseed from lib/gamma-suite"
