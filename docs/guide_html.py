#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the user guide as one HTML page: guide_html.py GUIDE.md OUT.html

The page keeps the guide's relative links, so it is installed beside the guide's images/ folder.
Needs python3-markdown (Debian package)."""
import html
import sys

import markdown

STYLE = """body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em;
  line-height: 1.45; }
code, pre { font-family: monospace; background: #f3f3f3; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
img { max-width: 100%; border: 1px solid #ddd; }"""


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: guide_html.py GUIDE.md OUT.html\n")
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write(f"guide_html.py: cannot read {argv[1]}: {e}\n")
        return 1
    title = next((line[2:].strip() for line in text.splitlines() if line.startswith("# ")),
                 "User guide")
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             output_format="html")
    page = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{html.escape(title)}</title>\n<style>\n{STYLE}\n</style>\n</head>\n"
            f"<body>\n{body}\n</body>\n</html>\n")
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
