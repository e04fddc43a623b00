#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The command line a desktop starts for an entry: desktop_exec.py ENTRY.desktop [FILE]

Prints the words of the entry's Exec key, NUL-terminated, as the desktop's launcher makes them:
the string escapes undone, the words split by the entry's quoting rules, %f replaced by FILE (or
dropped without one), %% by %, and the deprecated and unknown field codes refused.
"""
import sys

STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}


def exec_value(path):
    for line in open(path, encoding="utf-8"):
        if line.startswith("Exec="):
            return line[len("Exec="):].rstrip("\n")
    raise SystemExit(f"{path}: no Exec key")


def unescape_string(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value) and value[i + 1] in STRING_ESCAPES:
            out.append(STRING_ESCAPES[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_words(value):
    """Words as (text, quoted): inside double quotes \\", \\`, \\$ and \\\\ stand for the character."""
    words, word, quoted, in_quotes, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if in_quotes:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                word.append(value[i + 1])
                i += 2
                continue
            if c == '"':
                in_quotes = False
            else:
                word.append(c)
        elif c == '"':
            in_quotes, quoted = True, True
        elif c == " ":
            if word or quoted:
                words.append(("".join(word), quoted))
            word, quoted = [], False
        else:
            word.append(c)
        i += 1
    if in_quotes:
        raise SystemExit("Exec: unterminated quote")
    if word or quoted:
        words.append(("".join(word), quoted))
    return words


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__.strip().splitlines()[0])
    file = argv[2] if len(argv) == 3 else None
    out = []
    for word, quoted in split_words(unescape_string(exec_value(argv[1]))):
        if quoted:
            out.append(word)
            continue
        if word == "%f":
            if file is not None:
                out.append(file)
            continue
        if "%" in word.replace("%%", ""):
            raise SystemExit(f"Exec: field code in {word!r} not handled")
        out.append(word.replace("%%", "%"))
    sys.stdout.write("".join(w + "\0" for w in out))


if __name__ == "__main__":
    main(sys.argv)
