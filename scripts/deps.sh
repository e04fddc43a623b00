#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the suite needs to build, test and run, when any is missing.
# Sourced by run.sh and test.sh.
suite_packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the sound-card input of the device service (ALSA capture)
  libasound2-dev
  xvfb xauth poppler-utils fonts-ipafont-gothic fonts-ipafont-mincho
  # the user guide as HTML (docs/guide_html.py)
  python3-markdown
  cups printer-driver-cups-pdf
  # the Debian packages and their checks (manual pages from --help, lintian, file types, the
  # completions); xdotool drives the programs for the guide's pictures
  dpkg-dev file pkgconf desktop-file-utils appstream xdotool
  help2man lintian man-db shared-mime-info bash-completion
  # xmllint: written N42 files are validated against the N42.42-2011 schema in the tests
  libxml2-utils
)

suite_install_deps() {
  local missing=()
  local p
  for p in "${suite_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
