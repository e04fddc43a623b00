#!/usr/bin/env bash
# The Debian package: built with CPack from the build folder, its contents and metadata checked,
# then run. It is installed with dpkg only as root on a disposable CI machine (CI=true) where no
# package of the same name is installed; everywhere else it is unpacked with dpkg-deb -x and the
# unpacked tree is run in place.
#   package_test.sh BUILD_DIR PACKAGE_NAME
set -euo pipefail
build=$1
name=$2
work=$(mktemp -d /tmp/suite-package.XXXXXX)
. "$(dirname "$0")/run_installed.sh"
trap 'stop_spektola; rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

fields=$(dpkg-deb -f "$deb" Package Depends Recommends)
echo "$fields"
echo "$fields" | grep -q "^Package: $name$" || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6; do
  echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for f in bin/Spektola bin/Polymon bin/Plotwerk bin/Infseed bin/jobconctl bin/tessmuxctl \
  include/numbra/numbra.h include/tessmux/tessmux.h pkgconfig/numbra.pc pkgconfig/tessmux.pc \
  share/gamma-suite/SPKTUSA.LNG share/gamma-suite/SPKTJPN.LNG share/gamma-suite/mca.iso \
  share/gamma-suite/std_mix.eng share/gamma-suite/gamma_lines.csv \
  share/applications/org.gammasuite.Spektola.desktop \
  share/applications/org.gammasuite.Polymon.desktop \
  share/metainfo/org.gammasuite.Spektola.metainfo.xml \
  share/metainfo/org.gammasuite.Polymon.metainfo.xml \
  share/icons/hicolor/scalable/apps/org.gammasuite.Spektola.svg \
  share/icons/hicolor/scalable/apps/org.gammasuite.Polymon.svg \
  share/doc/gamma-suite/user-guide.md; do
  grep -q "^\./usr/.*$f$" "$work/files" || fail "not in the package: $f"
done
if grep -q "/build\|_CPack_Packages\|/tests/\|CMakeFiles\|\.cmake$" "$work/files"; then
  fail "build files in the package: $(grep "/build\|_CPack_Packages\|/tests/\|CMakeFiles\|\.cmake$" "$work/files" | head -3)"
fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr
desktop-file-validate "$root"/share/applications/*.desktop || fail "desktop-file-validate"
grep -q "^Icon=org.gammasuite.Spektola$" "$root/share/applications/org.gammasuite.Spektola.desktop" ||
  fail "the Spektola entry names another icon"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
else
  echo "skipped: appstreamcli validate (appstreamcli not installed)"
fi
echo "ok: package contents, desktop entries, metadata"

if [ "$(id -u)" = 0 ] && [ "${CI:-}" = true ] && ! dpkg-query -W "$name" >/dev/null 2>&1; then
  echo "installing with dpkg -i (root on a CI machine)"
  dpkg -i "$deb" || fail "dpkg -i"
  trap 'stop_spektola; dpkg -r "$name" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  root=/usr
fi
check_libraries "$root"
run_infseed "$root"
run_spektola_first_start "$root"
