#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the main program.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
suite_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/Spektola ]; then
  exec build/bin/Spektola "$@"
fi
echo "Built: $(ls build/bin 2>/dev/null | tr '\n' ' ')"
echo "Spektola is not part of this build yet; the libraries are in build/lib."
