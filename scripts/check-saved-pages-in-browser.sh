#!/usr/bin/env bash
# Opens pages that varnelo-cli saved in a real browser (headless Chromium) and
# checks that their Chinese text shows: a GBK page and a Big5 page, each
# still declaring its old character set, saved in UTF-8 with the byte order
# mark. As a control, the same files without the mark must show garbled
# text, so the check cannot pass by accident.
#   scripts/check-saved-pages-in-browser.sh [VARNELO_CLI]
# VARNELO_CLI defaults to build/src/cli/varnelo-cli. Needs Debian's chromium
# (not in scripts/packages.txt: it is large, so ./test does not run this).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/varnelo-cli}")
[[ -x $cli ]] || { echo "check-saved-pages: no varnelo-cli at $cli (build it first)" >&2; exit 2; }
browser=$(command -v chromium || command -v chromium-browser || true)
[[ -n $browser ]] || { echo "check-saved-pages: no chromium (apt-get install chromium)" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/site" "$work/job"

# The two pages, in their own character sets, each declaring it.
python3 - "$work/site" <<'EOF'
import sys
site = sys.argv[1]
for name, charset, title, text in [("gbk.html", "gbk", "简体中文页面", "这是简体中文的正文"),
                                   ("big5.html", "big5", "繁體中文頁面", "這是繁體中文的正文")]:
    html = (f'<html><head><meta charset="{charset}"><title>{title}</title></head>'
            f'<body><p id="text">{text}</p></body></html>\n')
    with open(f"{site}/{name}", "wb") as f:
        f.write(html.encode(charset))
EOF
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(grep -o 'port [0-9]*' "$work/server.log" | head -1 | cut -d' ' -f2 || true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "check-saved-pages: the site did not start" >&2; exit 1; }
printf 'http://127.0.0.1:%s/gbk.html\nhttp://127.0.0.1:%s/big5.html\n' "$port" "$port" >"$work/list.txt"
(cd "$work/job" && "$cli" "$work/list.txt" >/dev/null 2>&1) || { echo "check-saved-pages: varnelo-cli failed" >&2; exit 1; }

# The DOM as the browser read the file, printed as UTF-8.
dom_of() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXX")
  timeout 60 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --dump-dom "file://$1" 2>/dev/null
}

status=0
check() {  # FILE TEXT
  local file=$1 text=$2
  [[ -f $file ]] || { echo "check-saved-pages: not saved: $file" >&2; status=1; return; }
  [[ $(head -c 3 "$file" | od -An -tx1 | tr -d ' \n') == efbbbf ]] ||
    { echo "check-saved-pages: no byte order mark: $file" >&2; status=1; }
  if dom_of "$file" | grep -qF "$text"; then
    echo "check-saved-pages: shows \"$text\": ${file#"$work/job/"}"
  else
    echo "check-saved-pages: garbled in the browser: $file" >&2
    status=1
  fi
  # The control: without the mark the browser follows the old declaration.
  tail -c +4 "$file" >"$work/no-mark.html"
  if dom_of "$work/no-mark.html" | grep -qF "$text"; then
    echo "check-saved-pages: the control without the mark shows the text too; the check proves nothing" >&2
    status=1
  fi
}
check "$work/job/data/no_pic/简体中文页面/index.html" "这是简体中文的正文"
check "$work/job/data/no_pic/繁體中文頁面/index.html" "這是繁體中文的正文"
exit $status
