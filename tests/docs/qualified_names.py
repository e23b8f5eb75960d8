"""Where a qualified code name resolves: the member in that class,
namespace or script object, as the name is written, never each of its parts
anywhere. Read by cited_names.py.

C++ (`A::b`, `ns::A::b()`): each part is a member of the scope before it:
declared in a body of that class, struct, union, enum or namespace in the
tree's sources (its base classes' members too), or written `A::b` in code
(an out-of-class definition, a use). A first part with no body in the
tree's sources (`std`, a Qt class) is the system's; the caller then only
looks for its words. A leading `::` (`::close`, `::zarvo::session`) names
the global scope: its first part is written in the sources' code, not only
in a comment, and the rest resolves as above.

Scripts (`App.Common.parseLocalReply`): the first part is a global of the
tree's scripts (a top-level var, function or assignment) and each further
part a member of the object before it: assigned as `X.b = ...`, a key of an
object literal assigned to X, through the names X goes by (`App.Run = Run`,
a module's returned object, a wrapper's parameter, `var proto =
SyncMain.prototype`, `x = new F()`). A first part no script defines (`JSON`,
a test's `Suite.Case`, a host name) is the system's. What a script declares
inside its functions (variables, functions, parameters) is its own: one
script's `proto` is not another's. A function's
`prototype` is its member, and `F.prototype.b` resolves for a constructor F
of any script, one local to its script's wrapper too (`SyncMain`), while
`String.prototype.replace` is the system's. `window.` before a name is the
scripts' global scope: `window.App.Run` is `App.Run`, and `window.b` is a
global of the scripts or a name their code uses (`window.location`, the
browser's), never a word found only in a comment.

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
        # Every name the code writes, comments and strings left out.
        self.code_words = set()
        for text in texts:
            code = CPP_CLUTTER.sub(" ", text)
            self.code_words.update(WORD.findall(code))
            self._read(code)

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
        # The paths a function is declared or assigned at, at any depth.
        self.functions = set()
        # Every name the code writes, comments and strings left out.
        self.code_words = set()
        for number, text in enumerate(texts):
            code = strip_script(text)
            self.code_words.update(WORD.findall(code))
            self._read(code, "@%d" % number)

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

    def _read(self, text, tag):
        depths = []
        depth = 0
        for char in text:
            depths.append(depth)
            if char == "{":
                depth += 1
            elif char == "}":
                depth = max(depth - 1, 0)
        depths.append(depth)
        # The names this script declares inside a function (its variables,
        # functions and parameters) are its own: tagged, so one script's
        # "proto" is not another's. A name it also declares at the top stays
        # a global.
        top = set()
        inner = set()
        for match in re.finditer(r"\b(?:var|let|const)\s+([A-Za-z_$][\w$]*)", text):
            (top if depths[match.start()] == 0 else inner).add(match.group(1))
        for match in SCRIPT_FUNCTION.finditer(text):
            if match.group(1):
                (top if depths[match.start()] == 0 else inner).add(match.group(1))
            inner.update(p.strip() for p in match.group(2).split(",") if WORD.fullmatch(p.strip()))
        local_names = inner - top

        def scoped(path):
            path = unwindowed(path)
            root, dot, rest = path.partition(".")
            return root + tag + dot + rest if root in local_names else path

        for match in SCRIPT_ASSIGNMENT.finditer(text):
            written = match.group(1)
            path = scoped(written)
            root = path.split(".", 1)[0]
            # window.X = ... makes a global at any depth.
            if root not in local_names and (depths[match.start()] == 0
                                            or written.startswith("window.")):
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
                self._alias(path, scoped(new.group(1)) + ".prototype")
                continue
            if SCRIPT_FUNCTION.match(text, value):
                self.functions.add(path)
            module = SCRIPT_MODULE.match(text, value)
            if module:
                open_at = module.end() - 1
                body = own_level(text[open_at + 1:matching_brace(text, open_at) - 1])
                for returned in re.finditer(r"\breturn\s+([A-Za-z_$][\w$]*)\s*;", body):
                    self._alias(path, scoped(returned.group(1)))
                continue
            source = SCRIPT_SAME.match(text, value)
            if source:
                self._alias(path, scoped(source.group(0)))
        for match in SCRIPT_FUNCTION.finditer(text):
            if match.group(1):
                self.functions.add(scoped(match.group(1)))
                if depths[match.start()] == 0:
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
                    self._alias(scoped(parameter), scoped(argument))
        self.globals.update(top)

    def constructors(self, name):
        """The functions a script declares under name: a global's, and each
        script's own one."""
        return sorted(f for f in self.functions
                      if f == name or (f.startswith(name + "@") and "." not in f))

    def knows(self, root):
        return root in self.globals

    def is_function(self, path):
        return any(alias in self.functions for alias in self.names_of(path))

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
        if name == "prototype" and self.is_function(path):
            return True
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
        if name.startswith("::"):
            parts = name[2:].split("::")
            if parts[0] not in self.cpp.code_words:
                return "the global scope has no member %s" % parts[0]
            return self._unresolved_cpp(parts)
        if "::" in name:
            return self._unresolved_cpp(name.split("::"))
        parts = name.split(".")
        if parts[0] == "window" and len(parts) > 1:
            parts = parts[1:]
            if not self.scripts.knows(parts[0]):
                if parts[0] in self.scripts.code_words:
                    return None
                return "window has no member %s" % parts[0]
        elif not self.scripts.knows(parts[0]):
            if len(parts) < 3 or parts[1] != "prototype":
                return None
            # A constructor of one script only, such as one its wrapper
            # declares: any script's of that name.
            found = None
            for constructor in self.scripts.constructors(parts[0]):
                found = self._unresolved_script([constructor] + parts[1:], parts)
                if found is None:
                    return None
            return found
        return self._unresolved_script(parts, parts)

    def _unresolved_script(self, parts, written):
        for cut in range(1, len(parts)):
            if not self.scripts.has_member(".".join(parts[:cut]), parts[cut]):
                return "%s has no member %s" % (".".join(written[:cut]), parts[cut])
        return None

    def _unresolved_cpp(self, parts):
        if not self.cpp.knows(parts[0]):
            return None
        for scope, member in zip(parts, parts[1:]):
            if not self.cpp.has_member(scope, member):
                return "%s has no member %s" % (scope, member)
        return None
