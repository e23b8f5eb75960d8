#!/usr/bin/env python3
"""Checks that every file path and code name the guides cite exists in the
tree: README.md, CONTRIBUTING.md and docs/*.md, in backticks outside fenced
blocks, and the targets of their relative links. Prints each one that does
not as "document:line: `name` ..." and exits non-zero.

What a backticked text is:
- a text of the system's (a message, a command line, a setting's value), not
  checked: it holds white space or a double quote, starts with "-", "." or
  "$", or has none of the marks below. So are the system's environment
  variables (capitals only, but the project's own ZARVO_ and RAVO_ ones) and
  shared library names (`lib*.so*`);
- a file path: it holds "/" or ends in a file extension. It names a file or
  folder of the tree from the top, from the document's folder, or as the end
  of a path in the tree (`sync/exercises.js`); a bare file name is a file
  anywhere in the tree or a name the tree's code uses (a file it writes or
  generates). A path outside the checkout (starting with "/", "~" or "<"),
  in a build folder, or an address ("://") is the system's. From a wildcard
  or a placeholder ("*", "<", "{", "...") on, only the folder before it
  counts. A path whose first part starts with a capital is a test's name
  (`Syncs/CutSync`): a code name;
- a code name: an identifier with "_", "::", "." between identifiers, "()",
  or a capital after its first letter (`JsObject`, `App.Run`,
  `zarvo::session_lock`, `SLOT_close`), or any name after a leading "::"
  (`::close`); "NAME=value" is the name. Each of its identifiers occurs as a
  whole word in a file of the tree that is neither a Markdown document nor
  this check, and a qualified one resolves as written: `A::b` is a member of
  the class or namespace A, `::b` a name of the global scope,
  `App.Common.b` a member of the scripts' object App.Common, `window.App`
  the scripts' global App and `SyncMain.prototype.b` a member of the
  constructor's prototype (qualified_names.py says how).

Usage: cited_names.py SOURCE_DIR
       cited_names.py --self-test
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Run from the checkout: importing its module writes no __pycache__ there.
sys.dont_write_bytecode = True

from qualified_names import QualifiedNames

SKIPPED_FOLDERS = {".git", "node_modules", "__pycache__"}
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
CODE_NAME = re.compile(r"^(?:{0})(?:(?:::|\.){0})*(?:\(\))?$".format(IDENTIFIER))
EXTENSION = re.compile(
    r"\.(?:h|cpp|c|py|sh|cmake|txt|md|js|html|css|qrc|ts|proto|json|conf|rules|desktop|"
    r"supp|in|xml|pb|bin|zip)$")
INLINE_CODE = re.compile(r"(`+)(.+?)\1")
LINK = re.compile(r"\]\(([^)\s]+)\)")
MAX_INDEXED_BYTES = 2 << 20


def is_build_folder(name):
    return name == "build" or name.startswith("build-")


def tree_files(root):
    """Every file below root as a path relative to it, build folders and
    version control left out."""
    files = []
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = [
            s for s in subfolders
            if s not in SKIPPED_FOLDERS and not (relative == "." and is_build_folder(s))
        ]
        for name in names:
            files.append(os.path.normpath(os.path.join(relative, name)))
    return files


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.paths = set(self.files)
        for path in self.files:
            folder = os.path.dirname(path)
            while folder:
                self.paths.add(folder)
                folder = os.path.dirname(folder)
        self.basenames = {os.path.basename(path) for path in self.paths}
        self.words = set()
        texts = []
        sources = []
        this_check = os.path.normpath(
            os.path.relpath(os.path.dirname(os.path.abspath(__file__)), root))
        for path in self.files:
            if path.endswith(".md") or (os.path.dirname(path) == this_check
                                        and path.endswith(".py")):
                continue
            full = os.path.join(root, path)
            try:
                if os.path.getsize(full) > MAX_INDEXED_BYTES:
                    continue
                with open(full, "rb") as stream:
                    data = stream.read()
            except OSError:
                continue
            if b"\0" in data:
                continue
            text = data.decode("utf-8", "replace")
            texts.append(text)
            sources.append((path, text))
            self.words.update(re.findall(IDENTIFIER, text))
        self.text = "\n".join(texts)
        self.qualified = QualifiedNames(sources)

    def has_path(self, path, document_folder):
        path = path.rstrip("/")
        if not path:
            return True
        for base in ("", document_folder):
            if os.path.normpath(os.path.join(base, path)) in self.paths:
                return True
        if "/" not in path:
            return path in self.basenames or path in self.text
        return any(p == path or p.endswith("/" + path) for p in self.paths)


def path_before_placeholder(text):
    """The part of a path before its first wildcard or placeholder, cut back
    to the folder it names; None when the path is only that."""
    cut = len(text)
    for mark in ("*", "<", "{", "...", "\u2026", "?", "["):
        at = text.find(mark)
        if at >= 0:
            cut = min(cut, at)
    if cut == len(text):
        return text
    folder = text[:cut].rsplit("/", 1)[0] if "/" in text[:cut] else ""
    return folder or None


def is_system_path(text):
    return (text.startswith(("/", "~", "<", "$")) or "://" in text
            or is_build_folder(text.split("/", 1)[0]))


def looks_like_code(text):
    return ("_" in text or "::" in text or "." in text or text.endswith("()")
            or re.search(r"^.[a-z0-9]*[A-Z]", text) is not None)


def is_system_name(text):
    name = text.split("=", 1)[0]
    return ((re.match(r"^[A-Z][A-Z0-9_]*$", name) is not None
             and not name.startswith(("ZARVO_", "RAVO_")))
            or re.match(r"^lib[\w+-]*\.so(?:\.\d+)*$", text) is not None)


def check_span(text, tree, document_folder):
    """Why the cited text names nothing of the tree, or None."""
    if re.search(r"[\s\"]", text) or text.startswith(("-", "$", ".")) or is_system_name(text):
        return None
    if "=" in text:
        text = text.split("=", 1)[0]
    if text[:1].isupper() and "/" in text:
        text = text.replace("/", ".").rstrip(".*")
    elif "/" in text or EXTENSION.search(text):
        if is_system_path(text):
            return None
        path = path_before_placeholder(text.split("#", 1)[0])
        if path is None or tree.has_path(path, document_folder):
            return None
        return "names no file or folder of the tree"
    # A leading "::" is C++'s global scope (`::close`); `::1` is an address.
    global_scope = text.startswith("::")
    name = text[2:] if global_scope else text
    if not CODE_NAME.match(name) or (global_scope and "." in name):
        return None
    if not global_scope and not looks_like_code(text):
        return None
    missing = [w for w in re.findall(IDENTIFIER, text) if w not in tree.words]
    if missing:
        return "names no code of the tree (no " + ", ".join(missing) + ")"
    unresolved = tree.qualified.unresolved(text)
    if unresolved:
        return "names no code of the tree (" + unresolved + ")"
    return None


def check_document(path, relative, tree):
    problems = []
    document_folder = os.path.dirname(relative)
    fenced = False
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced:
                continue
            for match in INLINE_CODE.finditer(line):
                text = match.group(2).strip()
                why = check_span(text, tree, document_folder)
                if why:
                    problems.append("%s:%d: `%s` %s" % (relative, number, text, why))
            for match in LINK.finditer(line):
                target = match.group(1).split("#", 1)[0]
                if not target or "://" in target or target.startswith("mailto:"):
                    continue
                if not tree.has_path(target, document_folder):
                    problems.append("%s:%d: link to %s names no file of the tree" %
                                    (relative, number, target))
    return problems


def documents(root):
    names = ["README.md", "CONTRIBUTING.md"]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        names += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    return [n for n in names if os.path.isfile(os.path.join(root, n))]


def check_tree(root):
    tree = Tree(root)
    problems = []
    for relative in documents(root):
        problems += check_document(os.path.join(root, relative), relative, tree)
    return problems


def files_written_beside_check(root):
    """What the check, run by hand from a copy of its folder over the tree at
    root, leaves in that folder (a __pycache__ would end up in the
    checkout)."""
    here = os.path.dirname(os.path.abspath(__file__))
    names = ("cited_names.py", "qualified_names.py")
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            shutil.copy(os.path.join(here, name), folder)
        environment = dict(os.environ)
        environment.pop("PYTHONDONTWRITEBYTECODE", None)
        environment.pop("PYTHONPYCACHEPREFIX", None)
        subprocess.run([sys.executable, os.path.join(folder, names[0]), root],
                       env=environment, stdout=subprocess.DEVNULL, check=False)
        return sorted(set(os.listdir(folder)) - set(names))


def self_test():
    """A small tree whose guide cites what exists, texts of the system, and
    stale names, each of which must be reported at its line; the check run
    over it writes nothing beside itself."""
    guide = "\n".join([
        "# Guide",                                                     # 1
        "`app/main.cpp`, `main.cpp`, `app/`, `MainWindow::show()`",    # 2
        "`App.Run`, `SLOT_close`, `RAVO_FLAG=1`, `sync/x.js`",         # 3
        "Texts: `a message with spaces`, `\"quoted\"`, `--demo`,",     # 4
        "`sudo`, `~/.config/x.conf`, `/dev/shm/x-<id>`, `build/app`,", # 5
        "`app/*.cpp`, `app/<area>/`, [main](app/main.cpp#top), `.h`",  # 6
        "`LD_LIBRARY_PATH`, `libz.so.1`, `Rows/Table.Case`, `out.json`", # 7
        "```",                                                         # 8
        "`app/gone.cpp` in a fenced block is a command's text",        # 9
        "```",                                                         # 10
        "Stale: `app/gone.cpp`, `OldBridge`, `App.BridgeLinks`",       # 11
        "`gone_header.h`, `zarvo::removed_call()`, [x](docs/no.md)",   # 12
        "`app/nowhere/*.cpp`, `RAVO_GONE`, `Rows/OldTable.*`",         # 13
        "`FileDownload::start`, `FileDownload::cancel`, `std::string`", # 14
        "`RavoNet::StrictHttpReply::abort()`, `StrictHttpReply::readData`", # 15
        "`App.Common.parseLocalReply`, `App.Common.escapeHtml`",       # 16
        "`JsObject::SLOT_readFromLocal`; misplaced: `App.Common.send`", # 17
        "`FileDownload::SLOT_readFromLocal`, `StrictHttpReply::retry`", # 18
        "`RavoNet::readData`",                                         # 19
        "`window.App.Common.parseLocalReply`, `window.App`, `::1`",    # 20
        "`window.location`, `::SLOT_close()`, `::RavoNet::StrictHttpReply::abort()`", # 21
        "`App.Run.prototype.ended`, `SyncMain.prototype.syncPhasesLoad`", # 22
        "`App.SyncMain.prototype.syncPhasesLoad`, `String.prototype.replace`", # 23
        "`window.Nope`, `window.App.Common.send`, `::nope_fn`",       # 24
        "`::RavoNet::readData`, `SyncMain.prototype.nope`",           # 25
        "`SyncMain.prototype.getTrText`, `SyncMain.prototype.ended`", # 26
        "`App.Run.prototype.nope`, `App.Common.prototype.escapeHtml`", # 27
    ]) + "\n"
    # Each misplaced name's every word is in the tree, and a comment or a
    # text even writes it whole: only its owner's members count. Both
    # constructors keep their prototype in a variable of the same name.
    files = {
        "app/main.cpp": ("class MainWindow { void show(); };\nvoid SLOT_close();\n"
                         "INSTANTIATE_TEST_SUITE_P(Rows, Table, Case);\n"
                         "const char* written = \"out.json\";\nstd::string name;\n"
                         "// ::nope_fn was here.\n"),
        "app/bridge/bridge_transfer.h": "class BridgeTransfer {\npublic:\n    void cancel();\n};\n",
        "app/bridge/file_download.h": (
            "// Not FileDownload::SLOT_readFromLocal: a page reads through the bridge.\n"
            "class FileDownload final : public BridgeTransfer {\npublic:\n"
            "    void start(const QString& url) { if (url.isEmpty()) { retry(); } }\n};\n"),
        "app/bridge/jsobject.h": ("class JsObject : public QObject {\n    Q_OBJECT\n"
                                  "public slots:\n    void SLOT_readFromLocal(QString url);\n};\n"),
        "app/network/strict_http_reply.h": (
            "namespace RavoNet {\nclass StrictHttpReply : public QNetworkReply {\npublic:\n"
            "    void abort() override;\n    const char* why = \"StrictHttpReply::retry\";\n};\n"
            "void retry(StrictHttpReply* reply);\n} // namespace RavoNet\n"),
        "app/network/strict_http_reply.cpp": (
            "void RavoNet::StrictHttpReply::abort() {}\n"
            "qint64 RavoNet::StrictHttpReply::readData(char*, qint64) { return 0; }\n"),
        "resources/common.js": (
            "window.App = window.App || {};\nApp.Common = (function () {\n    var C = {};\n"
            "    C.parseLocalReply = function () {};\n    // App.Common.send was here.\n"
            "    C.getTrText = function () {};\n"
            "    return C;\n}());\n(function (C) {\n    C.escapeHtml = function () {};\n"
            "}(App.Common));\nfunction send() {}\n"),
        "resources/page_run.js": (
            "var RAVO_FLAG;\n(function () {\n    function Run() {}\n"
            "    var proto = Run.prototype;\n    proto.ended = function () {};\n"
            "    App.Run = Run;\n    App.one = String(1).replace(\"1\", \"\");\n}());\n"),
        "resources/run.js": (
            "(function () {\n    // window.Nope and SyncMain.prototype.nope were here.\n"
            "    function C() { return App.Common; }\n    function SyncMain() {}\n"
            "    var proto = SyncMain.prototype;\n"
            "    proto.syncPhasesLoad = function () { return C().getTrText(window.location); };\n"
            "    App.SyncMain = SyncMain;\n}());\n"),
        "content/sync/x.js": "\n",
        "README.md": guide,
        "docs/other.md": "`OldBridge` is cited only here, and `SLOT_close`.\n",
    }
    expected = [
        "README.md:11: `app/gone.cpp` names no file or folder of the tree",
        "README.md:11: `OldBridge` names no code of the tree (no OldBridge)",
        "README.md:11: `App.BridgeLinks` names no code of the tree (no BridgeLinks)",
        "README.md:12: `gone_header.h` names no file or folder of the tree",
        "README.md:12: `zarvo::removed_call()` names no code of the tree (no zarvo, removed_call)",
        "README.md:12: link to docs/no.md names no file of the tree",
        "README.md:13: `app/nowhere/*.cpp` names no file or folder of the tree",
        "README.md:13: `RAVO_GONE` names no code of the tree (no RAVO_GONE)",
        "README.md:13: `Rows/OldTable.*` names no code of the tree (no OldTable)",
        "README.md:17: `App.Common.send` names no code of the tree"
        " (App.Common has no member send)",
        "README.md:18: `FileDownload::SLOT_readFromLocal` names no code of the tree"
        " (FileDownload has no member SLOT_readFromLocal)",
        "README.md:18: `StrictHttpReply::retry` names no code of the tree"
        " (StrictHttpReply has no member retry)",
        "README.md:19: `RavoNet::readData` names no code of the tree"
        " (RavoNet has no member readData)",
        "README.md:24: `window.Nope` names no code of the tree (window has no member Nope)",
        "README.md:24: `window.App.Common.send` names no code of the tree"
        " (App.Common has no member send)",
        "README.md:24: `::nope_fn` names no code of the tree"
        " (the global scope has no member nope_fn)",
        "README.md:25: `::RavoNet::readData` names no code of the tree"
        " (RavoNet has no member readData)",
        "README.md:25: `SyncMain.prototype.nope` names no code of the tree"
        " (SyncMain.prototype has no member nope)",
        "README.md:26: `SyncMain.prototype.getTrText` names no code of the tree"
        " (SyncMain.prototype has no member getTrText)",
        "README.md:26: `SyncMain.prototype.ended` names no code of the tree"
        " (SyncMain.prototype has no member ended)",
        "README.md:27: `App.Run.prototype.nope` names no code of the tree"
        " (App.Run.prototype has no member nope)",
        "README.md:27: `App.Common.prototype.escapeHtml` names no code of the tree"
        " (App.Common has no member prototype)",
        "docs/other.md:1: `OldBridge` names no code of the tree (no OldBridge)",
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as stream:
                stream.write(text)
        found = check_tree(root)
        written = files_written_beside_check(root)
    if written:
        print("The check wrote beside itself: " + ", ".join(written))
        return 1
    if found != expected:
        print("The check reported:")
        print("\n".join("  " + p for p in found) or "  nothing")
        print("where it should have reported:")
        print("\n".join("  " + p for p in expected))
        return 1
    print("The check reports each of the %d stale names at its line." % len(expected))
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check_tree(arguments[0])
    for problem in problems:
        print(problem)
    if problems:
        print("%d cited names are not in the tree: mend the document or the name." %
              len(problems))
        return 1
    print("Every cited path and code name is in the tree.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
