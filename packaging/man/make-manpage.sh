#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A program's manual page from its --help and --version (help2man), compressed as Debian installs
# it. spektola-cli's page has a COMMANDS section with each command's usage (its COMMAND --help).
#   make-manpage.sh HELP2MAN PROGRAM OUT.1.gz
set -eu
help2man=$1
program=$2
out=$3
name=$(basename "$program")

case $name in
  spektola-cli) summary="spectrum files, analysis, plots and acquisitions from scripts" ;;
  tessmuxctl) summary="show and change the simulated MCA modules of libtessmux" ;;
  jobconctl) summary="send remote commands to a running Spektola, as the outside controller does" ;;
  *) summary="program of the gamma-spectroscopy suite" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
include=$work/include.h2m
cat >"$include" <<H2M
[SEE ALSO]
.BR Spektola (1),
.BR Polymon (1),
.BR spektola-cli (1),
.BR tessmuxctl (1),
.BR jobconctl (1)
H2M

# Text as roff lines kept as they are: backslashes doubled, a leading . or ' escaped.
roff_text() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

if [ "$name" = spektola-cli ]; then
  {
    echo "[COMMANDS]"
    "$program" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | while read -r command; do
      echo ".SS $command"
      echo ".nf"
      "$program" "$command" --help | roff_text
      echo ".fi"
    done
  } >>"$include"
fi

version=$("$program" --version | awk 'NR == 1 {print $2}')
"$help2man" --no-info --no-discard-stderr --section=1 --name="$summary" \
  --version-string="$version" --include="$include" --output="$work/$name.1" "$program"
gzip -9n -c "$work/$name.1" >"$out"
