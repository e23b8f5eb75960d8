"""Where a qualified code name resolves: the member in that class,
namespace or script object, as the name is written, never each of its parts
anywhere. Read by cited_names.py.

C++ (`A::b`, `ns::A::b()`): each part is a member of the scope before it:
declared in a body of that class, struct, union, enum or namespace in the
tree's sources (its base classes' members too), or written `A::b` in code
(an out-of-class definition, a use). A first part with no body in the
tree's sources (`std`, a Qt class) is the system's; the caller then only
looks for its words.

Scripts (`App.Common.parseLocalReply`): the first part is a global of the
tree's scripts (a top-level var, function or assignment) and each further
part a member of the object before it: assigned as `X.b = ...`, a key of an
object literal assigned to X, through the names X goes by (`App.Run = Run`,
a module's returned object, a wrapper's parameter, `var proto =
SyncMain.prototype`, `x = new F()`). A first part no script defines (`JSON`,
a test's `Suite.Case`, a host name) is the system's.

Comments and string literals are left out, so a name a comment mentions
resolves nothing.
"""

import collections
import re

CPP_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx")
SCRIPT_SUFFIXES = (".js", ".html")
WORD = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")

CPP_CLUTTER = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'
    r"(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n]){1,8}'", re.S)
# class/struct/union/enum/namespace NAME, an export macro allowed before the
# name, a namespace's name possibly qualified (namespace a::b).
CPP_SCOPE = re.compile(
    r"\b(namespace|class|struct|union|enum(?:\s+class|\s+struct)?)\s+"
    r"(?:[A-Z][A-Z0-9_]*\s+)?((?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*)")
# What may stand between a scope's name and its body: final, a base clause
# or an enum's underlying type.
CPP_BEFORE_BODY = re.compile(r"^\s*(?:final\s*)?(?::(?!:)[^;{}()]*)?$")
# Overlapping, so a::b::c gives both pairs.
CPP_QUALIFIED = re.compile(r"(?<!\w)(?=([A-Za-z_]\w*)\s*::\s*(~?[A-Za-z_]\w*))")
# A name declared at a body's own level is followed by one of these.
CPP_DECLARED = re.compile(r"(~?[A-Za-z_]\w*)\s*(?:\(|;|=(?!=)|\{|\[|,|\}|:(?!:))")
CPP_ACCESS = {"public", "protected", "private", "virtual"}

SCRIPT_ASSIGNMENT = re.compile(
    r"(?<![\w$.])(?:(?:var|let|const)\s+)?((?:window\.)?[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)"
    r"\s*=(?![=>])\s*")
SCRIPT_PATH = re.compile(r"[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*")
SCRIPT_FUNCTION = re.compile(r"\bfunction\s*([A-Za-z_$][\w$]*)?\s*\(([^)]*)\)\s*\{")
SCRIPT_NEW = re.compile(r"new\s+(" + SCRIPT_PATH.pattern + ")")
SCRIPT_MODULE = re.compile(r"\(?\s*" + SCRIPT_FUNCTION.pattern)
# Another name for the same object: a path alone, never a call's result or a
# part of an expression.
SCRIPT_SAME = re.compile(SCRIPT_PATH.pattern + r"(?=[ \t]*(?:[;,)}\n]|\|\||$))")
SCRIPT_CALL = re.compile(r"\s*\)?\s*\(([^()]*)\)")
# Values and names that stand for no object of the scripts' own.
NOT_OBJECTS = {"this", "arguments", "null", "undefined", "true", "false", "NaN", "Infinity"}
SCRIPT_KEY = re.compile(r"([A-Za-z_$][\w$]*|\"[^\"]*\"|'[^']*')\s*:(?!:)")


def matching_brace(text, at):
    """The index just past the brace closing the one at text[at], or
    len(text) when it never closes."""
    depth = 0
    for index in range(at, len(text)):
        char = text[index]
        if char == "{":
            depth += 1
        elif char == "}":
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def own_level(body):
    """body (inside its braces) with every nested brace and parenthesis
    group blanked, so only what is declared at its own level is left."""
    out = []
    depth = 0
    for char in body:
        if char in "{(":
            if depth == 0:
                out.append(char)
            depth += 1
        elif char in "})":
            depth = max(depth - 1, 0)
            if depth == 0:
                out.append(char)
        elif depth == 0:
            out.append(char)
        else:
            out.append("\n" if char == "\n" else " ")
    return "".join(out)


class CppScopes:
    def __init__(self, texts):
        self.members = {}
        self.bases = {}
        self.bodies = set()
        for text in texts:
            self._read(CPP_CLUTTER.sub(" ", text))

    def _member(self, scope, name):
        self.members.setdefault(scope, set()).add(name)

    def _read(self, text):
        for match in CPP_QUALIFIED.finditer(text):
            self._member(match.group(1), match.group(2))
        for match in CPP_SCOPE.finditer(text):
            parts = [p.strip() for p in match.group(2).split("::")]
            for outer, inner in zip(parts, parts[1:]):
                self._member(outer, inner)
            name = parts[-1]
            open_at = text.find("{", match.end())
            semicolon = text.find(";", match.end())
            if open_at < 0 or 0 <= semicolon < open_at:
                continue
            between = text[match.end():open_at]
            if not CPP_BEFORE_BODY.match(between):
                continue
            self.bodies.update(parts)
            if ":" in between and not match.group(1).startswith("enum"):
                for base in WORD.findall(between.split(":", 1)[1]):
                    if base not in CPP_ACCESS:
                        self.bases.setdefault(name, set()).add(base)
            body = text[open_at + 1:matching_brace(text, open_at) - 1]
            # The last enumerator is followed by the body's end.
            for declared in CPP_DECLARED.finditer(own_level(body) + "}"):
                self._member(name, declared.group(1))

    def knows(self, scope):
        return scope in self.bodies

    def has_member(self, scope, name, seen=None):
        if name in self.members.get(scope, ()):
            return True
        seen = seen or set()
        seen.add(scope)
        return any(
            self.has_member(base, name, seen) for base in self.bases.get(scope, set()) - seen)


def strip_script(text):
    """text with comments, string contents and regular expression literals
    blanked (their quotes kept), the code's shape unchanged."""
    out = []
    index = 0
    last = ""
    length = len(text)
    while index < length:
        char = text[index]
        two = text[index:index + 2]
        if two == "//":
            end = text.find("\n", index)
            index = length if end < 0 else end
            continue
        if two == "/*":
            end = text.find("*/", index + 2)
            index = length if end < 0 else end + 2
            out.append(" ")
            continue
        if char in "\"'`":
            end = index + 1
            while end < length and text[end] != char:
                if text[end] == "\\":
                    end += 1
                elif text[end] == "\n" and char != "`":
                    break
                end += 1
            out.append(char + char)
            index = end + 1
            last = char
            continue
        if char == "/" and (last == "" or last in "(,=:[!&|?{};+-*%<>~^" or
                            re.search(r"\b(?:return|typeof)\s*$", "".join(out[-12:]))):
            end = index + 1
            in_class = False
            while end < length and text[end] != "\n":
                if text[end] == "\\":
                    end += 1
                elif text[end] == "[":
                    in_class = True
                elif text[end] == "]":
                    in_class = False
                elif text[end] == "/" and not in_class:
                    break
                end += 1
            out.append('""')
            index = end + 1
            last = '"'
            continue
        out.append(char)
        if not char.isspace():
            last = char
        index += 1
    return "".join(out)


def script_parts(text, name):
    """The scripts of a file: a script whole, an HTML page's inline scripts."""
    if name.endswith(".js"):
        return [text]
    return re.findall(r"<script\b[^>]*>(.*?)</script>", text, re.S | re.I)


def unwindowed(path):
    return path[len("window."):] if path.startswith("window.") else path


class ScriptObjects:
    def __init__(self, texts):
        self.aliases = {}
        self.members = {}
        self.globals = set()
        for text in texts:
            self._read(strip_script(text))

    def _alias(self, one, other):
        if one != other and not {one.split(".")[0], other.split(".")[0]} & NOT_OBJECTS:
            self.aliases.setdefault(one, set()).add(other)
            self.aliases.setdefault(other, set()).add(one)

    def _member(self, path, name):
        self.members.setdefault(path, set()).add(name)

    def _object_literal(self, path, text, open_at):
        body = own_level(text[open_at + 1:matching_brace(text, open_at) - 1])
        for key in SCRIPT_KEY.finditer(body):
            self._member(path, key.group(1).strip("\"'"))

    def _read(self, text):
        depths = []
        depth = 0
        for char in text:
            depths.append(depth)
            if char == "{":
                depth += 1
            elif char == "}":
                depth = max(depth - 1, 0)
        depths.append(depth)
        for match in SCRIPT_ASSIGNMENT.finditer(text):
            path = unwindowed(match.group(1))
            root = path.split(".", 1)[0]
            if depths[match.start()] == 0:
                self.globals.add(root)
            if "." in path:
                owner, name = path.rsplit(".", 1)
                self._member(owner, name)
            value = match.end()
            if text.startswith("{", value):
                self._object_literal(path, text, value)
                continue
            new = SCRIPT_NEW.match(text, value)
            if new:
                self._alias(path, unwindowed(new.group(1)) + ".prototype")
                continue
            module = SCRIPT_MODULE.match(text, value)
            if module:
                open_at = module.end() - 1
                body = own_level(text[open_at + 1:matching_brace(text, open_at) - 1])
                for returned in re.finditer(r"\breturn\s+([A-Za-z_$][\w$]*)\s*;", body):
                    self._alias(path, returned.group(1))
                continue
            source = SCRIPT_SAME.match(text, value)
            if source:
                self._alias(path, unwindowed(source.group(0)))
        for match in SCRIPT_FUNCTION.finditer(text):
            if match.group(1) and depths[match.start()] == 0:
                self.globals.add(match.group(1))
            # A wrapper called at once: its parameters are the names its
            # arguments go by inside.
            close = matching_brace(text, match.end() - 1)
            call = SCRIPT_CALL.match(text, close)
            if not call:
                continue
            parameters = [p.strip() for p in match.group(2).split(",")]
            arguments = [a.strip() for a in call.group(1).split(",")]
            for parameter, argument in zip(parameters, arguments):
                if WORD.fullmatch(parameter) and SCRIPT_PATH.fullmatch(argument):
                    self._alias(parameter, unwindowed(argument))
        for match in re.finditer(r"\b(?:var|let|const)\s+([A-Za-z_$][\w$]*)", text):
            if depths[match.start()] == 0:
                self.globals.add(match.group(1))

    def knows(self, root):
        return root in self.globals

    def names_of(self, path):
        """Every name the object at path goes by (at most a few hundred)."""
        names = {path}
        queue = collections.deque([path])
        while queue and len(names) < 400:
            current = queue.popleft()
            parts = current.split(".")
            for cut in range(len(parts), 0, -1):
                head, tail = ".".join(parts[:cut]), parts[cut:]
                for other in self.aliases.get(head, ()):
                    alias = ".".join([other] + tail)
                    if alias not in names:
                        names.add(alias)
                        queue.append(alias)
        return names

    def has_member(self, path, name):
        return any(name in self.members.get(alias, ()) for alias in self.names_of(path))


class QualifiedNames:
    """Resolves qualified names against the sources and scripts of a tree:
    files, an iterable of (relative path, text)."""

    def __init__(self, files):
        files = list(files)
        self.cpp = CppScopes(text for name, text in files if name.endswith(CPP_SUFFIXES))
        self.scripts = ScriptObjects(
            part for name, text in files if name.endswith(SCRIPT_SUFFIXES)
            for part in script_parts(text, name))

    def unresolved(self, name):
        """None when name resolves or is the system's; else what is missing,
        as "A has no member b"."""
        name = name[:-2] if name.endswith("()") else name
        if "::" in name:
            parts = name.split("::")
            if not self.cpp.knows(parts[0]):
                return None
            for scope, member in zip(parts, parts[1:]):
                if not self.cpp.has_member(scope, member):
                    return "%s has no member %s" % (scope, member)
            return None
        parts = name.split(".")
        if not self.scripts.knows(parts[0]):
            return None
        for cut in range(1, len(parts)):
            owner = ".".join(parts[:cut])
            if not self.scripts.has_member(owner, parts[cut]):
                return "%s has no member %s" % (owner, parts[cut])
        return None
