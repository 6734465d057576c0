"""The registry entries that registering the control's DLL writes, computed
from the two inputs the DLL itself registers from: the registry script
(resources/vumara.rgs, what DllRegisterServer applies) and the type library
(what RegisterTypeLib writes for the library and its automation interfaces).

The installer package is generated from these entries, so the package and the
DLL's own registration cannot drift apart; the registry comparison test checks
the result against what regsvr32 leaves behind.
"""

import re
import struct
import uuid

# Replacement variables of the registry script that the package fills in with
# installer formatted strings; every other one comes from the type library.
MODULE = "%MODULE%"

# The system's proxies for automation interfaces: the universal marshaler for
# dual and [oleautomation] interfaces, the IDispatch proxy for pure
# dispinterfaces.
PS_OA_INTERFACE = "{00020424-0000-0000-C000-000000000046}"
PS_DISPATCH = "{00020420-0000-0000-C000-000000000046}"

TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS = 3, 4, 5
TYPEFLAG_FDUAL, TYPEFLAG_FOLEAUTOMATION = 0x40, 0x100
# A library loaded from a file carries this flag, and its registration
# writes the loaded library's flags.
LIBFLAG_FHASDISKIMAGE = 0x8
SYSKINDS = {0: "win16", 1: "win32", 2: "mac", 3: "win64"}


def _guid(raw):
    return "{" + str(uuid.UUID(bytes_le=raw)).upper() + "}"


class TypeLibrary:
    """What registration needs from a type library file in the MSFT format:
    the library's identity and help string, and its type infos' kinds, flags,
    names and GUIDs."""

    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:4] != b"MSFT":
            raise ValueError(f"{path}: not a type library")
        head = struct.unpack_from("<21i", data, 0)
        posguid, lcid, varflags, version, flags, count, helpstring, nameoffset = (
            head[2], head[3], head[5], head[6], head[7], head[8], head[9], head[14])
        offset = 84 + (4 if varflags & 0x100 else 0) + 4 * count
        segments = [struct.unpack_from("<4i", data, offset + 16 * i)[0] for i in range(15)]
        typeinfos, guids, names, strings = segments[0], segments[5], segments[7], segments[8]

        def guid_at(pos):
            return _guid(data[guids + pos:guids + pos + 16]) if pos >= 0 else None

        def name_at(pos):
            length = data[names + pos + 8]
            return data[names + pos + 12:names + pos + 12 + length].decode("latin-1")

        def string_at(pos):
            if pos < 0:
                return ""
            length = struct.unpack_from("<H", data, strings + pos)[0]
            return data[strings + pos + 2:strings + pos + 2 + length].decode("latin-1")

        self.libid = guid_at(posguid)
        self.lcid = lcid
        self.syskind = SYSKINDS[varflags & 0xF]
        self.major, self.minor = version & 0xFFFF, version >> 16
        self.flags = flags
        self.name = name_at(nameoffset)
        self.helpstring = string_at(helpstring)
        self.types = []
        for i in range(count):
            entry = struct.unpack_from("<25i", data, typeinfos + 100 * i)
            self.types.append({
                "kind": entry[0] & 0xF,
                "flags": entry[12],
                "guid": guid_at(entry[11]),
                "name": name_at(entry[13]),
            })

    @property
    def version(self):
        # Registration writes the version in hexadecimal digits.
        return f"{self.major:x}.{self.minor:x}"

    def coclass(self):
        classes = [t for t in self.types if t["kind"] == TKIND_COCLASS]
        if len(classes) != 1:
            raise ValueError("the type library must hold exactly one class")
        return classes[0]

    def registered_interfaces(self):
        """The interfaces RegisterTypeLib writes under HKCR\\Interface, each
        with the proxy that marshals it."""
        for t in self.types:
            automation = t["flags"] & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)
            if t["kind"] == TKIND_DISPATCH:
                yield t, PS_OA_INTERFACE if automation else PS_DISPATCH
            elif t["kind"] == TKIND_INTERFACE and automation:
                yield t, PS_OA_INTERFACE


def _tokens(text):
    pattern = re.compile(r"\s*(?:(\{)|(\})|(=)|'((?:[^']|'')*)'|([^\s{}=']+))")
    pos = 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text):
            return
        m = pattern.match(text, pos)
        if not m:
            raise ValueError(f"registry script: cannot read {text[pos:pos + 20]!r}")
        pos = m.end()
        if m.group(1):
            yield ("{", None)
        elif m.group(2):
            yield ("}", None)
        elif m.group(3):
            yield ("=", None)
        elif m.group(4) is not None:
            yield ("str", m.group(4).replace("''", "'"))
        else:
            yield ("word", m.group(5))


class Entry:
    """One key the script creates (kept=False) or only passes through
    (NoRemove, kept=True), with its values: name ('' for the default) to
    string."""

    def __init__(self, path, kept):
        self.path = path
        self.kept = kept
        self.values = {}


def parse_registry_script(text, variables):
    """The keys of a registry script, in order, with the replacement
    variables filled in (variables: {'%NAME%': value}). Only string values
    occur in the control's script, and only those are read."""

    def fill(s):
        for k, v in variables.items():
            s = s.replace(k, v)
        if "%" in s and re.search(r"%[A-Z]+%", s):
            raise ValueError(f"registry script: unknown variable in {s!r}")
        return s

    tokens = list(_tokens(text))
    entries = []
    pos = 0

    def take():
        nonlocal pos
        tok = tokens[pos]
        pos += 1
        return tok

    def value():
        kind, typ = take()
        if kind != "word" or typ != "s":
            raise ValueError(f"registry script: only string values are supported, got {typ!r}")
        kind, text_value = take()
        if kind != "str":
            raise ValueError("registry script: a string value must be quoted")
        return fill(text_value)

    def block(parent):
        nonlocal pos
        while pos < len(tokens):
            kind, word = tokens[pos]
            if kind == "}":
                pos += 1
                return
            kept = False
            if kind == "word" and word.lower() == "val":
                pos += 1
                _, name = take()
                if take()[0] != "=":
                    raise ValueError("registry script: '=' expected after a value's name")
                parent.values[fill(name)] = value()
                continue
            while kind == "word" and word.lower() in ("noremove", "forceremove", "delete"):
                kept = kept or word.lower() == "noremove"
                pos += 1
                kind, word = tokens[pos]
            pos += 1
            name = fill(word)
            entry = Entry(f"{parent.path}\\{name}" if parent else name, kept)
            entries.append(entry)
            if pos < len(tokens) and tokens[pos][0] == "=":
                pos += 1
                entry.values[""] = value()
            if pos < len(tokens) and tokens[pos][0] == "{":
                pos += 1
                block(entry)

    block(None)
    return entries


def control_entries(rgs_text, tlb, module, module_dir):
    """Every key and value registering one DLL writes, in HKCR, as Entry
    objects (paths without the HKCR prefix). module is the DLL's path,
    module_dir its directory (the type library's help directory)."""
    variables = {
        "%CLSID%": tlb.coclass()["guid"],
        "%LIBID%": tlb.libid,
        "%SYSKIND%": tlb.syskind,
        MODULE: module,
    }
    entries = []
    for e in parse_registry_script(rgs_text, variables):
        if e.path.upper() == "HKCR":
            continue
        if e.path.upper().startswith("HKCR\\"):
            e.path = e.path[5:]
        entries.append(e)

    def add(path, values):
        e = Entry(path, False)
        e.values.update(values)
        entries.append(e)
        return e

    lib = f"TypeLib\\{tlb.libid}"
    add(lib, {})
    add(f"{lib}\\{tlb.version}", {"": tlb.helpstring})
    add(f"{lib}\\{tlb.version}\\FLAGS", {"": f"{tlb.flags | LIBFLAG_FHASDISKIMAGE:x}"})
    add(f"{lib}\\{tlb.version}\\HELPDIR", {"": module_dir})
    add(f"{lib}\\{tlb.version}\\{tlb.lcid:x}", {})
    add(f"{lib}\\{tlb.version}\\{tlb.lcid:x}\\{tlb.syskind}", {"": module})
    for t, proxy in tlb.registered_interfaces():
        key = f"Interface\\{t['guid']}"
        add(key, {"": t["name"]})
        add(f"{key}\\ProxyStubClsid", {"": proxy})
        add(f"{key}\\ProxyStubClsid32", {"": proxy})
        add(f"{key}\\TypeLib", {"": tlb.libid, "Version": tlb.version})
    return entries


def root_keys(entries):
    """The keys that belong to the control alone (the first created key of
    each branch): what a registry comparison looks at."""
    roots = []
    for e in entries:
        if e.kept:
            continue
        if not any(e.path.upper().startswith(r.upper() + "\\") or e.path.upper() == r.upper() for r in roots):
            roots.append(e.path)
    return roots
