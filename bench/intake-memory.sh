#!/usr/bin/env bash
# Peak memory of taking in a long address list, as a multiple of the list's
# size: varnelo-cli on (1) 100 MB of mostly blank lines between two
# addresses and (2) one 10 MB line, both to a port that refuses, so that
# the job itself costs next to nothing. The goal is a small multiple (at
# most 4) with the same summary line as before.
# Usage: bench/intake-memory.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target varnelo-cli >/dev/null
cli="$build/src/cli/varnelo-cli"

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
with open(d + '/blank.txt', 'wb') as f:
    f.write(b'http://127.0.0.1:1/a\n' + b'\n' * (100 * 1000 * 1000) + b'http://127.0.0.1:1/b\n')
with open(d + '/line.txt', 'wb') as f:
    f.write(b'http://127.0.0.1:1/' + b'x' * (10 * 1000 * 1000) + b'\n')
PY

for list in blank line; do
  size=$(stat -c %s "$dir/$list.txt")
  rm -rf "$dir/data"
  # Every page of these lists fails (the port refuses), so the exit status is 1.
  summary=$(cd "$dir" && { /usr/bin/time -f "%M" -o "$dir/peak" "$cli" "$list.txt" 2>/dev/null || true; } | tail -1 | cut -c1-60)
  peak_kb=$(tail -1 "$dir/peak")  # after a line on the exit status
  awk -v list="$list" -v size="$size" -v kb="$peak_kb" -v summary="$summary" 'BEGIN {
    printf "%-6s list %6.1f MB  peak %7.1f MB  peak/size %5.2f   %s\n",
           list, size / 1e6, kb * 1024 / 1e6, kb * 1024 / size, summary }'
done
