#!/bin/sh
# Runs one Windows test program under Wine: ctest's and the test discovery's
# way in (the build's cross-compiling emulator).
# Usage: run-test.sh WINE64 PROGRAM.exe [ARGUMENT]...
#
# On a busy machine Wine now and then ends a program before the program's
# first line has run: status 1, not a byte of output, in a few milliseconds
# (seen about once in 1500 starts while another build and test run loaded
# both cores). Every test program's main leaves a mark first thing (see
# tests/support/test_main.cpp); a program that ended without it never ran,
# and is started again, twice at the most. A program that ran is never run
# again, whatever its outcome.
wine=$1
shift
mark=$(mktemp -u "${TMPDIR:-/tmp}/varnelo-test-started.XXXXXX")
attempt=1
while :; do
  VARNELO_TEST_STARTED_MARK="Z:$mark" "$wine" "$@"
  status=$?
  if [ -e "$mark" ] || [ "$status" -eq 0 ] || [ "$attempt" -ge 3 ]; then
    rm -f "$mark"
    exit "$status"
  fi
  echo "run-test: Wine ended $(basename "$1") before it started (status $status); starting it again" >&2
  attempt=$((attempt + 1))
done
