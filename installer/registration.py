"""Turns a module's registration into Registry table rows of a per-machine package.

Two sources: the registrar scripts the modules register themselves with (the ATL registrar's
syntax), and the type libraries' IDL, from which the rows that registering a type library writes
are derived. Per-user keys of a script (HKEY_CURRENT_USER) go to the machine-wide hive, as a
per-machine installation writes them.
"""
import re

PS_OLE_AUTOMATION = "{00020424-0000-0000-C000-000000000046}"
PS_DISPATCH = "{00020420-0000-0000-C000-000000000046}"


class Row:
    """One registry entry below HKEY_LOCAL_MACHINE: key, value name (None: the default value),
    kind ("string", "integer", or None for a key of its own without values) and value."""

    def __init__(self, key, name=None, kind=None, value=None):
        self.key, self.name, self.kind, self.value = key, name, kind, value

    def __repr__(self):
        return "Row(%r, %r, %r, %r)" % (self.key, self.name, self.kind, self.value)


class ScriptError(Exception):
    pass


def _tokens(text):
    """Blank-separated tokens; a quoted token keeps its blanks and writes '' for a quote."""
    tokens, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == "'":
            j, word = i + 1, []
            while True:
                if j >= len(text):
                    raise ScriptError("unterminated quoted text")
                if text[j] == "'":
                    if text[j + 1:j + 2] == "'":
                        word.append("'")
                        j += 2
                        continue
                    break
                word.append(text[j])
                j += 1
            tokens.append(("quoted", "".join(word)))
            i = j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace():
                j += 1
            tokens.append(("word", text[i:j]))
            i = j
    return tokens


ROOTS = {
    "HKCR": "Software\\Classes", "HKEY_CLASSES_ROOT": "Software\\Classes",
    "HKCU": "", "HKEY_CURRENT_USER": "",
    "HKLM": "", "HKEY_LOCAL_MACHINE": "",
}
FLAGS = {"noremove", "forceremove", "delete"}


def _value(kind, text):
    if kind == "s":
        return "string", text
    if kind == "d":
        return "integer", str(int(text, 0))
    raise ScriptError("value type %r is not used by this package" % kind)


def script_rows(text, replacements):
    """Rows written by registering a script, with %NAME% replacements (matched ignoring case)."""

    def replace(word):
        def one(match):
            name = match.group(1).upper()
            if name not in replacements:
                raise ScriptError("no replacement for %%%s%%" % match.group(1))
            return replacements[name]
        return re.sub(r"%([A-Za-z_]+)%", one, word)

    tokens = _tokens(text)
    rows, pos = [], 0

    def take():
        nonlocal pos
        if pos >= len(tokens):
            raise ScriptError("script ends inside a key")
        pos += 1
        return tokens[pos - 1]

    def peek():
        return tokens[pos][1] if pos < len(tokens) else None

    def block(path):
        """Keys and values up to the closing brace; a key with nothing written below it is a
        key of its own."""
        wrote = False
        while peek() != "}":
            kind, word = take()
            if kind == "word" and word.lower() == "val":
                name = replace(take()[1])
                if take()[1] != "=":
                    raise ScriptError("value %s lacks '='" % name)
                vtype = take()[1]
                rows.append(Row(path, name, *_value(vtype, replace(take()[1]))))
                wrote = True
                continue
            if kind == "word" and word.lower() in FLAGS:
                if word.lower() == "delete":
                    raise ScriptError("Delete keys are not used by this package")
                kind, word = take()
            key = path + "\\" + replace(word) if path else replace(word)
            below = False
            if peek() == "=":
                take()
                vtype = take()[1]
                rows.append(Row(key, None, *_value(vtype, replace(take()[1]))))
                below = True
            if peek() == "{":
                take()
                below = block(key) or below
            if not below:
                rows.append(Row(key))
            wrote = True
        take()
        return wrote

    while pos < len(tokens):
        kind, root = take()
        if root.upper() not in ROOTS:
            raise ScriptError("unknown root %s" % root)
        if take()[1] != "{":
            raise ScriptError("root %s lacks '{'" % root)
        block(ROOTS[root.upper()])
    return rows


def _attribute_blocks(idl):
    """(attributes, what follows) for each [..] block at the top level or inside the library."""
    text = re.sub(r"//[^\n]*", "", idl)
    for match in re.finditer(r"\[([^\[\]]*)\]\s*(library|interface|dispinterface|coclass)\s+(\w+)",
                             text):
        yield match.group(1), match.group(2), match.group(3)


def _attribute(attributes, name):
    match = re.search(name + r"\s*\(\s*\"?([^\")]*)\"?\s*\)", attributes)
    return match.group(1) if match else None


def typelib_rows(idl, module, folder, width):
    """Rows that registering the type library built from idl, held by module in folder, writes:
    the library's key (named by its help text, else its name) and one key per interface
    marshalled through it."""
    rows, libid, version = [], None, None
    interfaces = []
    for attributes, kind, name in _attribute_blocks(idl):
        uuid = _attribute(attributes, "uuid")
        if uuid is None:  # a coclass's reference to its interfaces
            continue
        uuid = "{%s}" % uuid.upper()
        flags = set(re.findall(r"\b(dual|oleautomation)\b", attributes))
        if kind == "library":
            libid, version = uuid, _attribute(attributes, "version") or "0.0"
            base = "Software\\Classes\\TypeLib\\%s\\%s" % (libid, version)
            rows.append(Row(base, None, "string", _attribute(attributes, "helpstring") or name))
            rows.append(Row(base + "\\0\\" + width, None, "string", module))
            rows.append(Row(base + "\\FLAGS", None, "string", "0"))
            rows.append(Row(base + "\\HELPDIR", None, "string", folder))
        elif kind == "interface" and flags:
            interfaces.append((uuid, name, PS_OLE_AUTOMATION))
        elif kind == "dispinterface":
            interfaces.append((uuid, name, PS_DISPATCH))
    if libid is None:
        raise ScriptError("no library in the IDL")
    for uuid, name, proxy in interfaces:
        key = "Software\\Classes\\Interface\\" + uuid
        rows.append(Row(key, None, "string", name))
        rows.append(Row(key + "\\ProxyStubClsid", None, "string", proxy))
        rows.append(Row(key + "\\ProxyStubClsid32", None, "string", proxy))
        rows.append(Row(key + "\\TypeLib", None, "string", libid))
        rows.append(Row(key + "\\TypeLib", "Version", "string", version))
    return rows
