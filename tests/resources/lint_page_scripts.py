#!/usr/bin/env python3
"""Lints the page scripts with ESLint in ECMAScript 5 mode (.eslintrc.js at
the top of the checkout): resources/*.js, the inline scripts of
resources/ui/*.html, the page fixtures (tests/app/pages and its host pages)
and the content server's phase scripts. An inline script is linted as the
HTML file's name with ".js" added, at its own lines. Exits non-zero on any
error, printing each as "file:line:column: message".

Usage: lint_page_scripts.py ESLINT SOURCE_DIR
"""

import glob
import os
import re
import subprocess
import sys

SCRIPT = re.compile(r"<script(?P<attributes>[^>]*)>(?P<body>.*?)</script>", re.S | re.I)


def inline_scripts(html):
    """The text of the HTML file's inline scripts, each at its own lines,
    blank elsewhere."""
    lines = [""] * (html.count("\n") + 1)
    for match in SCRIPT.finditer(html):
        if re.search(r"\bsrc\s*=", match.group("attributes"), re.I):
            continue
        start = match.start("body")
        first = html.count("\n", 0, start)
        # The script's first line starts after its tag: blanks keep the
        # columns.
        column = start - (html.rfind("\n", 0, start) + 1)
        for offset, line in enumerate(match.group("body").split("\n")):
            lines[first + offset] = line if offset else " " * column + line
    return "\n".join(lines) + "\n"


def run(eslint, source_dir, arguments, stdin=None):
    environment = dict(os.environ)
    # The distribution's ESLint finds its modules there whichever Node runs it.
    paths = [p for p in (environment.get("NODE_PATH", ""), "/usr/share/nodejs",
                         "/usr/lib/nodejs") if p]
    environment["NODE_PATH"] = os.pathsep.join(paths)
    command = [eslint, "--no-eslintrc", "-c", os.path.join(source_dir, ".eslintrc.js"),
               "--format", "unix", "--max-warnings", "0"] + arguments
    result = subprocess.run(command, cwd=source_dir, input=stdin, env=environment,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    return result.returncode, result.stdout


def main():
    eslint, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])

    def files(*patterns):
        found = []
        for pattern in patterns:
            found += sorted(glob.glob(os.path.join(source_dir, pattern), recursive=True))
        return [os.path.relpath(name, source_dir) for name in found]

    scripts = files("resources/*.js", "tests/app/pages/*.js", "tests/app/pages/www/*.js",
                    "tools/fakeweb/content/*/sync/**/*.js")
    pages = files("resources/ui/*.html", "tests/app/pages/www/*.html")
    if not scripts or not pages:
        print("no page scripts found under " + source_dir)
        return 1

    failed = False
    code, output = run(eslint, source_dir, scripts)
    if code != 0:
        failed = True
        sys.stdout.write(output)
    for page in pages:
        with open(os.path.join(source_dir, page), encoding="utf-8") as html:
            text = inline_scripts(html.read())
        if not text.strip():
            continue
        code, output = run(eslint, source_dir, ["--stdin", "--stdin-filename", page + ".js"],
                           stdin=text)
        if code != 0:
            failed = True
            sys.stdout.write(output)
    count = len(scripts) + len(pages)
    print("%d page script files linted: %s" % (count, "errors" if failed else "clean"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
