#!/usr/bin/env python3
"""Writes the SDK's property reference (markdown) from the control's
interface definition: every property of IVumara2 with its dispatch id, its
automation type (an enumeration's named values listed), whether it can be
written, and its help string; then the methods.

    make_property_reference.py vumara.idl properties.md
"""

import re
import sys


def main():
    idl_path, out_path = sys.argv[1], sys.argv[2]
    idl = open(idl_path, encoding="utf-8").read()
    idl = re.sub(r"//[^\n]*", "", idl)

    enums = {}
    for body, name in re.findall(r"typedef\s+enum\s+\w*\s*\{([^}]*)\}\s*(\w+)\s*;", idl):
        enums[name] = [tuple(x.strip() for x in item.split("=")) for item in body.split(",") if item.strip()]

    iface = re.search(r"interface\s+IVumara2\s*:\s*IDispatch\s*\{(.*?)\};", idl, re.S)
    if not iface:
        sys.exit("make_property_reference: no IVumara2 in " + idl_path)
    props = {}
    methods = []
    member = re.compile(r"\[([^\]]*)\]\s*HRESULT\s+(\w+)\s*\(((?:[^()]|\([^()]*\))*)\)\s*;")
    for attrs, name, params in member.findall(iface.group(1)):
        dispid = int(re.search(r"id\((\d+)\)", attrs).group(1))
        help_match = re.search(r'helpstring\("([^"]*)"\)', attrs)
        helptext = help_match.group(1) if help_match else ""
        kind = "propget" if "propget" in attrs else "propput" if "propput" in attrs else "method"
        if kind == "method":
            methods.append((dispid, name, " ".join(params.split()), helptext))
            continue
        typ = re.sub(r"\[[^\]]*\]", "", params).strip().rsplit(None, 1)[0].rstrip("*").strip()
        p = props.setdefault(name, {"dispid": dispid, "type": typ, "get": False, "put": False, "help": helptext})
        p[kind[4:]] = True

    lines = [
        "# vumara control: property reference",
        "",
        "Generated from the control's interface definition (resources/vumara.idl). Every property is",
        "reached by name from script hosts (`c.LineCount = 32`) or through `IVumara2`'s",
        "`get_Name` / `put_Name` methods from C++ (include/vumara.h).",
        "",
        "| Property | DispID | Type | Access | Description |",
        "|---|---|---|---|---|",
    ]
    for name, p in sorted(props.items(), key=lambda kv: kv[1]["dispid"]):
        access = "read/write" if p["put"] else "read only"
        typ = p["type"]
        if typ in enums:
            typ += ": " + ", ".join(f"`{n}` = {v}" for n, v in enums[typ])
        lines.append(f"| {name} | {p['dispid']} | {typ} | {access} | {p['help']} |")
    lines += ["", "## Methods", "", "| Method | DispID | Parameters | Description |", "|---|---|---|---|"]
    for dispid, name, params, helptext in sorted(methods):
        lines.append(f"| {name} | {dispid} | `{params or 'none'}` | {helptext} |")
    lines += [
        "",
        "`OLE_COLOR` values are `0x00BBGGRR`. `SendArray` takes a one-dimensional SAFEARRAY of",
        "16-bit samples (VT_I2), interleaved when the format set by `SetFormatArray` is stereo.",
        "",
    ]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
