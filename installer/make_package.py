#!/usr/bin/env python3
"""Builds the Windows Installer package vumara-<version>.msi with wixl.

The package installs the x64 DLL under Program Files and the x86 DLL under
Program Files (x86), each in a component that writes the registry entries the
DLL's own registration writes in its registry view (registry_entries.py
computes them from the registry script and each DLL's type library), and
optionally the SDK. The entries go into the package's Registry table whole,
with msibuild, after wixl has laid out files, components and features: wixl
cannot express keys without values, which the registration creates.

    make_package.py --version 2.0.0 --rgs vumara.rgs \\
        --x64 vumara2.dll vumara.tlb --x86 vumara2.dll vumara.tlb \\
        [--sdk DIR] --work DIR --out vumara-2.0.0.msi
"""

import argparse
import hashlib
import os
import subprocess
import sys
import uuid
from xml.sax.saxutils import quoteattr

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import registry_entries  # noqa: E402

# The product family's fixed identity: every version shares the upgrade code,
# which is what lets a newer package replace an older one (major upgrade).
UPGRADE_CODE = "{6D1C3E0A-4B57-4E1F-9C2D-8A0B5F3E7C41}"
NAMESPACE = uuid.UUID("3f0d8a52-0c4e-4b8e-a7f1-52c6d9e4b0a7")

ARCHES = {
    # arch: (program files folder, install directory id, 64-bit component)
    "x64": ("ProgramFiles64Folder", "INSTALLDIR64", True),
    "x86": ("ProgramFilesFolder", "INSTALLDIR32", False),
}


def component_guid(name):
    # A component keeps its GUID from version to version (the rules of
    # component identity); derived from its name so nobody has to keep a list.
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


def row_id(*parts):
    return "reg" + hashlib.sha1("|".join(parts).encode()).hexdigest()[:24].upper()


def idt_escape(s):
    return s.replace("\t", " ")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--rgs", required=True)
    ap.add_argument("--x64", nargs=2, metavar=("DLL", "TLB"), required=True)
    ap.add_argument("--x86", nargs=2, metavar=("DLL", "TLB"), required=True)
    ap.add_argument("--sdk", help="a directory whose files make the optional SDK feature")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--wixl", default="wixl")
    ap.add_argument("--msibuild", default="msibuild")
    ap.add_argument("--objcopy", help="strips the DLLs' debugging information for the package")
    args = ap.parse_args()

    os.makedirs(args.work, exist_ok=True)

    def source(path):
        # wixl takes file sources relative to the directory it runs in.
        return os.path.relpath(os.path.abspath(path), os.path.abspath(args.work))
    rgs = open(args.rgs, encoding="utf-8").read()
    rows = []
    seen = set()
    xml_dirs = []
    for arch, (dll, tlb_path) in (("x64", args.x64), ("x86", args.x86)):
        folder, dir_id, win64 = ARCHES[arch]
        tlb = registry_entries.TypeLibrary(tlb_path)
        expected_syskind = "win64" if win64 else "win32"
        if tlb.syskind != expected_syskind:
            sys.exit(f"make_package: {tlb_path} is a {tlb.syskind} type library, {arch} needs {expected_syskind}")
        if args.objcopy:
            stripped = os.path.join(args.work, arch, "vumara2.dll")
            os.makedirs(os.path.dirname(stripped), exist_ok=True)
            subprocess.run([args.objcopy, "--strip-debug", dll, stripped], check=True)
            dll = stripped
        comp = f"Control{arch.upper()}"
        file_id = f"vumara2_{arch}"
        entries = registry_entries.control_entries(rgs, tlb, f"[#{file_id}]", f"[{dir_id}]")
        for e in entries:
            if e.kept:
                continue
            # The class key and the interfaces' keys are each registry view's
            # own; everything else (the program identifiers, the type
            # library's branch) is one set both views share, written once, by
            # the x64 component into the 64-bit view where shared keys live,
            # so that no value has two owners.
            own = e.path.upper().startswith(("CLSID\\", "INTERFACE\\"))
            owner = comp if own else "ControlX64"
            if (row_id(owner, e.path, "*")) in seen:
                continue
            seen.add(row_id(owner, e.path, "*"))
            # "*": the key itself, created on install and removed (with what
            # is below it) on uninstall, so keys without values exist too.
            rows.append((row_id(owner, e.path, "*"), e.path, "*", "", owner))
            for name, value in e.values.items():
                rid = row_id(owner, e.path, name)
                if rid in seen:
                    continue
                seen.add(rid)
                rows.append((rid, e.path, name, value, owner))
        # One value in wixl's own terms, so that it lays out the Registry
        # table and the actions that write and remove it; the table is then
        # replaced whole by the generated one.
        first_value = next(e for e in entries if not e.kept and e.values)
        xml_dirs.append(f"""
      <Directory Id="{folder}">
        <Directory Id="{dir_id}" Name="vumara">
          <Component Id="{comp}" Guid="{component_guid(comp)}" Win64="{'yes' if win64 else 'no'}">
            <File Id="{file_id}" Name="vumara2.dll" Source={quoteattr(source(dll))} KeyPath="yes"/>
            <RegistryValue Root="HKCR" Key={quoteattr(first_value.path)} Type="string" Value={quoteattr(first_value.values[next(iter(first_value.values))])}/>
          </Component>{{sdk_{arch}}}
        </Directory>
      </Directory>""")

    sdk_xml = ""
    sdk_refs = ""
    if args.sdk:
        # The SDK goes under the x86 program files directory, beside the DLL
        # that most designers and hosts load.
        tree = {}
        for base, _, files in sorted(os.walk(args.sdk)):
            rel = os.path.relpath(base, args.sdk)
            node = tree
            for part in [] if rel == "." else rel.split(os.sep):
                node = node.setdefault(part, {})
            node.setdefault("", []).extend(sorted(os.path.join(base, f) for f in files))

        count = 0

        def emit(node, name, ident, depth):
            nonlocal count, sdk_refs
            pad = "  " * depth
            out = [f'{pad}<Directory Id="{ident}" Name={quoteattr(name)}>']
            for path in node.get("", []):
                count += 1
                comp = f"Sdk{count}"
                out.append(f'{pad}  <Component Id="{comp}" Guid="{component_guid("sdk/" + os.path.relpath(path, args.sdk))}">'
                           f'<File Id="sdkfile{count}" Source={quoteattr(source(path))} KeyPath="yes"/></Component>')
                sdk_refs += f'\n      <ComponentRef Id="{comp}"/>'
            for i, (sub, child) in enumerate(sorted((k, v) for k, v in node.items() if k)):
                out.extend(emit(child, sub, f"{ident}_{i}", depth + 1))
            out.append(f"{pad}</Directory>")
            return out

        sdk_xml = "\n" + "\n".join(emit(tree, "sdk", "SDKDIR", 5))

    wxs = f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="vumara {args.version}" Version="{args.version}" Manufacturer="vumara"
           UpgradeCode="{UPGRADE_CODE}" Language="1033">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="vumara audio-spectrum control (x64 and x86 DLLs)"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of vumara is already installed."/>
    <Media Id="1" Cabinet="vumara.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">{''.join(xml_dirs).replace('{sdk_x64}', '').replace('{sdk_x86}', sdk_xml)}
    </Directory>
    <Feature Id="Control" Title="vumara control" Level="1" Absent="disallow">
      <ComponentRef Id="ControlX64"/>
      <ComponentRef Id="ControlX86"/>
    </Feature>"""
    if args.sdk:
        # Optional: installed with ADDLOCAL=ALL (or ADDLOCAL=Control,SDK).
        wxs += f"""
    <Feature Id="SDK" Title="vumara SDK" Level="1000">{sdk_refs}
    </Feature>"""
    wxs += """
  </Product>
</Wix>
"""
    wxs_path = os.path.join(args.work, f"vumara-{args.version}.wxs")
    with open(wxs_path, "w", encoding="utf-8") as f:
        f.write(wxs)

    idt_path = os.path.join(args.work, "Registry.idt")
    with open(idt_path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("Registry\tRoot\tKey\tName\tValue\tComponent_\n")
        f.write("s72\ti2\tl255\tL255\tL0\ts72\n")
        f.write("Registry\tRegistry\n")
        for rid, key, name, value, comp in rows:
            f.write("\t".join([rid, "0", idt_escape(key), idt_escape(name), idt_escape(value), comp]) + "\n")

    out = os.path.abspath(args.out)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([args.wixl, "-a", "x64", "-o", out, os.path.basename(wxs_path)], check=True, cwd=args.work)
    subprocess.run([args.msibuild, out, "-i", os.path.abspath(idt_path)], check=True, cwd=args.work)
    print(f"make_package: {out}: {len(rows)} registry rows, {os.path.getsize(out)} bytes")


if __name__ == "__main__":
    main()
