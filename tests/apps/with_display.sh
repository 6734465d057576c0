#!/bin/sh
# Runs a test program on a display of its own (a virtual X server), so that
# windows open nowhere a person works. Without Xvfb the test is skipped
# (CTest reads exit status 77 as skipped).
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (scripts/install-deps installs xvfb)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
