#!/usr/bin/env python3
"""The SDK header's documentation, from the interface definition's help strings.

widl writes no help string into the header it generates; this puts each
member's help string above its declaration in the C++ interface, so that a
reader of include/vumara.h sees what the type library browsers show:

    document_header.py IDL HEADER OUT

and checks that a README lists each method with the same text:

    document_header.py --check-readme IDL README
"""
import re
import sys


def help_strings(idl_text):
    """{member name: help string} of the interface's methods and properties."""
    members = {}
    pattern = re.compile(r'\[(?:propget, |propput, )?id\(\d+\), helpstring\("([^"]*)"\)\] HRESULT (\w+)\(')
    for help_text, name in pattern.findall(idl_text):
        members.setdefault(name, help_text)
    return members


def methods(idl_text):
    return [name for name in re.findall(r'\[id\(\d+\), helpstring\("[^"]*"\)\] HRESULT (\w+)\(', idl_text)]


def document(idl_text, header_text):
    members = help_strings(idl_text)
    declaration = re.compile(r'^(\s*)virtual HRESULT STDMETHODCALLTYPE (?:get_|put_)?(\w+)\($')
    out = []
    documented = set()
    for line in header_text.splitlines(keepends=True):
        match = declaration.match(line.rstrip('\n'))
        if match and match.group(2) in members:
            out.append('%s/** %s */\n' % (match.group(1), members[match.group(2)]))
            documented.add(match.group(2))
        out.append(line)
    missing = sorted(set(members) - documented)
    if missing:
        raise SystemExit('document_header.py: no declaration found for ' + ', '.join(missing))
    return ''.join(out)


def check_readme(idl_text, readme_text):
    members = help_strings(idl_text)
    wrong = [name for name in methods(idl_text)
             if not re.search(r'\| `%s[^`]*` \| %s \|' % (name, re.escape(members[name])), readme_text)]
    if wrong:
        raise SystemExit('document_header.py: the README does not give the help string of ' + ', '.join(wrong))


def main(argv):
    if len(argv) == 4 and argv[1] == '--check-readme':
        check_readme(open(argv[2]).read(), open(argv[3]).read())
        return 0
    if len(argv) != 4:
        raise SystemExit(__doc__)
    with open(argv[3], 'w') as out:
        out.write(document(open(argv[1]).read(), open(argv[2]).read()))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
