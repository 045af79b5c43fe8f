#!/bin/sh
# Starts what a test run under Wine shares, with no pipe of the caller's
# open (a Wine process started here would hold it, and whoever reads it would
# wait): the persistent Wine server, the prefix, and the desktop, held by
# desktop_keeper.exe until the server is ended (wineserver -k).
# Usage: start-wine.sh WINESERVER WINE64 DESKTOP_KEEPER_EXE READY_FILE
server=$1 wine=$2 keeper=$3 ready=$4
# A server already up makes "-p" fail; wineboot then uses that one.
{ "$server" -p; "$wine" wineboot; } </dev/null >/dev/null 2>&1
rm -f "$ready"
"$wine" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
tries=0
while [ ! -e "$ready" ] && [ "$tries" -lt 600 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if [ ! -e "$ready" ]; then
  echo "start-wine: the desktop keeper did not start" >&2
  exit 1
fi
