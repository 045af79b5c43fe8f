#!/bin/sh
# Started by the Windows test executables under Wine (Wine runs Unix programs
# from CreateProcess): notes this process's id in $1 for the test to stop it
# by, then becomes the program. `timeout` ends a helper that a crashed test
# left behind.
pidfile=$1
shift
echo $$ >"$pidfile"
exec timeout 900 "$@"
