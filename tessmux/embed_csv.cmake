# SPDX-License-Identifier: Apache-2.0
# Turns the gamma-line table into a C++ source so the library never reads it at run time.
# Usage: cmake -DINPUT=<csv> -DOUTPUT=<cpp> -P embed_csv.cmake
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "namespace tessmux {\n"
  "extern const char kGammaLinesCsv[];\n"
  "const char kGammaLinesCsv[] = {${bytes} '\\0'};\n"
  "} // namespace tessmux\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
