#!/usr/bin/python3
"""Puts the licence line "SPDX-License-Identifier: Apache-2.0" at the top of every source file.

    spdx-headers.py [--check] [ROOT]

The files are those git knows in ROOT (tracked, or new and not ignored): C and C++ sources and
headers get "// SPDX-License-Identifier: Apache-2.0", CMake files, shell scripts, Python and bash
completions "# SPDX-License-Identifier: Apache-2.0" (after a "#!" line). Fuzz corpora are inputs,
not sources, and stay as they are. A file that already names a licence in its first lines is left
alone, so a second run changes nothing. --check changes nothing, lists the files without the
line and exits with status 1 when there is one.
"""
import pathlib
import subprocess
import sys

IDENTIFIER = "SPDX-License-Identifier: Apache-2.0"
SLASH_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp"}
HASH_SUFFIXES = {".cmake", ".sh", ".bash", ".py"}
HASH_NAMES = {"CMakeLists.txt"}
# How far down an existing licence line still counts (after a "#!" line and an encoding line).
LOOK_LINES = 5


def comment_for(path):
    """The comment start of the file's licence line; None for a file that is not a source."""
    if "corpus" in path.parts:
        return None
    if path.suffix in SLASH_SUFFIXES:
        return "//"
    if path.suffix in HASH_SUFFIXES or path.name in HASH_NAMES:
        return "#"
    # Scripts without a suffix (bash completions named after their program).
    if "completions" in path.parts:
        return "#"
    return None


def source_files(root):
    out = subprocess.run(
        ["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout
    for name in sorted(set(out.decode().split("\0"))):
        if not name:
            continue
        path = root / name
        comment = comment_for(pathlib.PurePosixPath(name))
        if comment and path.is_file() and not path.is_symlink():
            yield path, comment


def has_identifier(text):
    return any("SPDX-License-Identifier:" in line for line in text.splitlines()[:LOOK_LINES])


def with_identifier(text, comment):
    line = f"{comment} {IDENTIFIER}\n"
    if text.startswith("#!"):
        first, _, rest = text.partition("\n")
        return first + "\n" + line + rest
    return line + text


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) > 1 or any(a.startswith("-") for a in rest):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(rest[0] if rest else pathlib.Path(__file__).resolve().parent.parent)
    missing = []
    for path, comment in source_files(root):
        data = path.read_bytes()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            print(f"{path}: not UTF-8, left alone", file=sys.stderr)
            missing.append(path)
            continue
        if has_identifier(text):
            continue
        missing.append(path)
        if not check:
            path.write_text(with_identifier(text, comment), encoding="utf-8")
    if check:
        for path in missing:
            print(f"{path.relative_to(root)}: no licence line ({IDENTIFIER})")
        return 1 if missing else 0
    print(f"licence line added to {len(missing)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
