#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/spdx-headers.py on a small scratch tree (where the line goes, a second run changes
# nothing, corpora and data stay as they are), then --check on the source tree: every source file
# has the licence line.
#   licence_headers_test.sh SOURCE_DIR
set -euo pipefail
src=$1
script=$src/scripts/spdx-headers.py
work=$(mktemp -d /tmp/suite-licence.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tree=$work/tree
mkdir -p "$tree/lib" "$tree/fuzz/corpus/x" "$tree/completions"
printf '#pragma once\nint f();\n' >"$tree/lib/a.h"
printf '#!/usr/bin/env bash\necho hi\n' >"$tree/run.sh"
printf 'add_library(a a.cpp)\n' >"$tree/lib/CMakeLists.txt"
printf '#!/usr/bin/python3\nprint(1)\n' >"$tree/tool.py"
printf 'complete -F _x x\n' >"$tree/completions/x"
printf '// SPDX-License-Identifier: Apache-2.0\nint g();\n' >"$tree/lib/done.h"
printf 'int seed;\n' >"$tree/fuzz/corpus/x/seed.c"
printf 'a,b\n1,2\n' >"$tree/data.csv"
git -C "$tree" init -q
python3 "$script" --check "$tree" >"$work/check.txt" && fail "--check passed a tree without licence lines"
[ "$(wc -l <"$work/check.txt")" = 5 ] || { cat "$work/check.txt"; fail "--check lists the wrong files"; }
python3 "$script" "$tree" >/dev/null
expect() { # FILE EXPECTED-CONTENT
  [ "$(cat "$tree/$1")" = "$(printf "$2")" ] || { cat "$tree/$1"; fail "$1 after the script"; }
}
expect lib/a.h '// SPDX-License-Identifier: Apache-2.0\n#pragma once\nint f();'
expect run.sh '#!/usr/bin/env bash\n# SPDX-License-Identifier: Apache-2.0\necho hi'
expect lib/CMakeLists.txt '# SPDX-License-Identifier: Apache-2.0\nadd_library(a a.cpp)'
expect tool.py '#!/usr/bin/python3\n# SPDX-License-Identifier: Apache-2.0\nprint(1)'
expect completions/x '# SPDX-License-Identifier: Apache-2.0\ncomplete -F _x x'
expect lib/done.h '// SPDX-License-Identifier: Apache-2.0\nint g();'
expect fuzz/corpus/x/seed.c 'int seed;'
expect data.csv 'a,b\n1,2'
before=$(cd "$tree" && cat lib/a.h run.sh lib/CMakeLists.txt tool.py completions/x | md5sum)
python3 "$script" "$tree" >/dev/null
[ "$(cd "$tree" && cat lib/a.h run.sh lib/CMakeLists.txt tool.py completions/x | md5sum)" = "$before" ] ||
  fail "a second run changed the files"
python3 "$script" --check "$tree" || fail "--check after the script"
echo "ok: the script on a scratch tree"

python3 "$script" --check "$src" || fail "source files without the licence line (scripts/spdx-headers.py adds it)"
echo "ok: every source file has the licence line"
