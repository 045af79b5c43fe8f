#!/usr/bin/env bash
# Compares what varnelo-cli --resolve fetches with what a real browser
# (headless Chromium, JavaScript off) fetches for the same pages: pages that
# write their picture addresses in the ways the comparison with real sites
# found (character references, queries, extensions inside paths and in
# capitals, white space, backslashes, characters beyond ASCII in paths,
# queries and hosts, IPv4 and IPv6 literals, srcset, javascript:), a GBK page
# for queries in the page's encoding, and a <base> after a picture. Every
# host is a name below .localhost or a loopback literal, so both clients
# reach the one logging server; requests are told apart by their agent.
#   scripts/check-resolve-in-browser.sh [VARNELO_CLI]
# Prints each page's requests that only one side made. Needs Debian's
# chromium (not in scripts/packages.txt: it is large, so ./test does not run
# this). Exit status 1 when the browser fetched something varnelo did not.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/src/cli/varnelo-cli}")
[[ -x $cli ]] || { echo "check-resolve: no varnelo-cli at $cli (build it first)" >&2; exit 2; }
browser=$(command -v chromium || command -v chromium-browser || true)
[[ -n $browser ]] || { echo "check-resolve: no chromium (apt-get install chromium)" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/job"

# The server: every page from the table below, every other path a small GIF;
# each request logged as "agent<TAB>host<TAB>target". Listens on 127.0.0.1
# and ::1 at one port.
cat >"$work/server.py" <<'PY'
import http.server, socket, socketserver, sys, threading
work = sys.argv[1]
log = open(f"{work}/requests.log", "a", buffering=1)
GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        agent = "browser" if "Chrome" in self.headers.get("User-Agent", "") else "varnelo"
        log.write(f"{agent}\t{self.headers.get('Host', '')}\t{self.path}\n")
        name = self.path.split("?")[0][len("/dir/"):] if self.path.startswith("/dir/") else ""
        try:
            body, kind = open(f"{work}/pages/{name}", "rb").read(), "text/html"
        except OSError:
            body, kind = GIF, "image/gif"
        if self.path == "/favicon.ico":
            body = b""
        self.send_response(200)
        self.send_header("Content-Type", kind)
        if kind == "text/html":
            # JavaScript off: the page may run no script at all.
            self.send_header("Content-Security-Policy", "script-src 'none'")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass

class V4(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
class V6(V4):
    address_family = socket.AF_INET6

v4 = V4(("127.0.0.1", 0), Handler)
port = v4.server_address[1]
v6 = V6(("::1", port), Handler)
threading.Thread(target=v6.serve_forever, daemon=True).start()
print(port, flush=True)
v4.serve_forever()
PY
python3 "$work/server.py" "$work" >"$work/port" 2>"$work/server.err" &
server=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")
[[ -n $port ]] || { echo "check-resolve: the server did not start" >&2; cat "$work/server.err" >&2; exit 1; }

python3 - "$work" "$port" <<'PY'
import os, sys
work, port = sys.argv[1], sys.argv[2]
h = lambda name: f"{name}.localhost:{port}"
os.makedirs(f"{work}/pages", exist_ok=True)
pages = {
"traps.html": ("utf-8", f"""<!doctype html><meta charset="utf-8"><title>traps</title>
<script>new Image().src = "/script-ran.jpg";</script>
<div style="width:9px;height:9px;background-image: url(&quot;//{h('d')}/bg_w750_h376.jpg&quot;)"></div>
<img src="&sol;img&sol;named&period;jpg">
<img src="/img/amp.jpg?x=1&ampy=2&amp;z=3&lt">
<img src="caf&#xE9;.jpg">
<img src="http://{h('wrating')}/a.gif?a=&c=860010-0507010000">
<img src="//{h('k')}/n/w600h400/3a31-iittafs0767996.jpg/w198h132a23.jpg">
<img src="/p/400x300_AKVP13TG5BN40025.JPG">
<img src="ima
ges/e.jpg">
<img src="	my pic.jpg ">
<img src="\\\\{h('img')}\\p\\c.jpg">
<img src="中文/한.jpg?q=中한">
<img src="http://例子.localhost:{port}/i.jpg">
<img src="http://%E4%BE%8B%E5%AD%90.LOCALHOST:{port}/e.jpg">
<img src="http://[::1]:{port}/v6.jpg">
<img src="http://[0:0::1]:{port}/v6b.jpg">
<img src="http://127.1:{port}/ip4.jpg">
<img srcset="w1.jpg 100w,w2.jpg 200w" sizes="100px">
<img src="size=big/p.jpg">
<a href="javascript:void('js.jpg')">x</a>
<img src="../up.jpg"><img src="./a/../b/./c.jpg"><img src="/../../r.jpg">
<img src="//{h('cdn')}/x/y.jpg"><img src="http:rel.jpg"><img src="HTTP://{h('UP')}/U.JPG">
<img src="a%2e/%2E%2e/dots.jpg"><img src="sp ace/x.jpg?a b">
<img src="t&#x9;ab.jpg"><img src="q.jpg?a='b'&quot;c&quot;<d>">
"""),
"gbk.html": ("gbk", """<meta charset="gbk"><title>gbk</title>
<img src="中文.jpg?q=中文&#54620;">
<img src="/路径/图.jpg?名=值">
"""),
"base.html": ("utf-8", f"""<meta charset="utf-8"><title>base</title>
<img src="before.jpg">
<base href="http://{h('b')}/x/">
<img src="after.jpg">
"""),
}
for name, (charset, html) in pages.items():
    open(f"{work}/pages/{name}", "wb").write(html.encode(charset, "xmlcharrefreplace"))
with open(f"{work}/list.txt", "w") as f:
    for name in pages:
        f.write(f"http://{h('site')}/dir/{name}\n")
PY

# The browser, every name resolved to the loopback server; JavaScript is off
# through the pages' Content-Security-Policy (the blink setting that turns it
# off also stops the headless browser from loading anything).
while read -r url; do
  profile=$(mktemp -d "$work/profile.XXXX")
  timeout 60 "$browser" --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
    --host-resolver-rules="MAP * 127.0.0.1" \
    --virtual-time-budget=5000 --dump-dom "$url" >/dev/null 2>"$work/browser.err" </dev/null || true
done <"$work/list.txt"
# varnelo-cli on the same list.
(cd "$work/job" && "$cli" --resolve "$work/list.txt" >"$work/cli.out" 2>&1) || true

status=0
for side in browser varnelo; do
  grep "^$side" "$work/requests.log" | cut -f2- | grep -v -e '/favicon.ico$' -e '/dir/[a-z]*\.html$' |
    sort -u >"$work/$side.txt" || true
done
echo "check-resolve: the browser fetched $(wc -l <"$work/browser.txt"), varnelo $(wc -l <"$work/varnelo.txt") addresses"
# Known and chosen: one <base> serves the whole page, so a picture before it
# resolves against it too (Chromium had already asked for before.jpg against
# the page's own address); varnelo takes every srcset candidate and mentions
# in scripts, which a browser without JavaScript never loads.
comm -23 "$work/browser.txt" "$work/varnelo.txt" >"$work/browser-only.txt" || true
grep -v $'\t/dir/before.jpg$' "$work/browser-only.txt" >"$work/missed.txt" || true
if [[ -s $work/missed.txt ]]; then
  sed 's/^/  only the browser: /' "$work/missed.txt"
  status=1
else
  echo "check-resolve: varnelo fetched every address the browser fetched (but before.jpg, against the later <base>)"
fi
comm -13 "$work/browser.txt" "$work/varnelo.txt" | sed 's/^/  only varnelo: /' || true
[[ -n ${KEEP:-} ]] && cp -r "$work" "$KEEP"
exit $status
