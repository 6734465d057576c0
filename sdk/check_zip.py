#!/usr/bin/env python3
"""Checks the SDK zip as its user unpacks it:

    check_zip.py vumara-sdk-VERSION.zip

one top-level folder, named as the zip is; every relative link of every
Markdown file in it resolves to a file in the zip; the header documents
each member of the interface. Prints what is wrong and exits 1.
"""
import os
import re
import sys
import zipfile


def main(path):
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = [n for n in archive.namelist() if not n.endswith('/')]
        top = {n.split('/', 1)[0] for n in archive.namelist()}
        expected = os.path.basename(path)[:-len('.zip')]
        if top != {expected} or any('/' not in n for n in names):
            problems.append('the zip holds %s at its top, not one folder %s/' % (sorted(top), expected))
        files = set(names)
        for name in names:
            if not name.endswith('.md'):
                continue
            text = archive.read(name).decode('utf-8')
            for target in re.findall(r'\]\(([^)\s]+)\)', text):
                if re.match(r'[a-z]+:', target) or target.startswith('#'):
                    continue
                resolved = os.path.normpath(os.path.join(os.path.dirname(name), target.split('#')[0]))
                if resolved not in files:
                    problems.append('%s links to %s, which the zip lacks' % (name, target))
        headers = [n for n in names if n.endswith('/include/vumara.h')]
        if len(headers) != 1:
            problems.append('the zip holds no include/vumara.h')
        else:
            header = archive.read(headers[0]).decode('utf-8').splitlines()
            for i, line in enumerate(header):
                if 'virtual HRESULT STDMETHODCALLTYPE' in line and not header[i - 1].strip().startswith('/**'):
                    problems.append('include/vumara.h declares %s without its help string' % line.strip())
    for problem in problems:
        print('check_zip.py: ' + problem)
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1]))
