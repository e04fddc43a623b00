#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# lintian on the Debian packages that the package test wrote: no error and no warning. An
# override is a line of packaging/debian/lintian-overrides/<package> ("tag [context]") with the
# reason in the comment line above it; every override must still be needed.
#   lintian_test.sh PACKAGE_DIR OVERRIDES_DIR
set -euo pipefail
dir=$1
overrides=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian)"
debs=("$dir"/*.deb)
[ -e "${debs[0]}" ] || fail "no packages in $dir"

out=$(mktemp /tmp/suite-lintian.XXXXXX)
trap 'rm -f "$out"' EXIT
# Errors and warnings only; overridden tags are listed as such (O:).
lintian --fail-on none --display-level '>=warning' --show-overrides --no-cfg \
  "${debs[@]}" >"$out" 2>&1 || fail "lintian did not run: $(cat "$out")"
cat "$out"
errors=$(grep -c '^E: ' "$out" || true)
warnings=$(grep -c '^W: ' "$out" || true)
echo "lintian: $errors errors, $warnings warnings, $(grep -c '^O: ' "$out" || true) overridden"

# Overrides: each with its reason, each still used.
for file in "$overrides"/*; do
  [ -f "$file" ] || continue
  package=$(basename "$file")
  prev=""
  while IFS= read -r line; do
    case "$line" in
      "" | "#"*) ;;
      *)
        [[ $prev == "#"?* ]] || fail "$package: override without a reason line: $line"
        tag=$(echo "${line#*: }" | awk '{print $1}')
        grep -q "^O: $package[ :].*$tag" "$out" || fail "$package: override not needed any more: $line"
        ;;
    esac
    prev=$line
  done <"$file"
done
[ "$errors" = 0 ] && [ "$warnings" = 0 ] || fail "lintian: $errors errors, $warnings warnings"
