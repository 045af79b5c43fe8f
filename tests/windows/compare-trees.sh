#!/usr/bin/env bash
# Runs the same job with the Linux varnelo-cli and with varnelo-cli.exe under
# Wine against one local site and checks that both leave the same ./data tree,
# byte for byte: names (Chinese folder names included) and contents.
#   tests/windows/compare-trees.sh LINUX_CLI WINDOWS_CLI_EXE
# Wine's environment (WINEPREFIX, WINEDEBUG, a running wineserver) comes from
# the caller, as scripts/build-windows.sh sets it up.
set -euo pipefail
# The summaries are compared less their seconds, in the English words,
# whatever the machine's language.
export VARNELO_LANGUAGE=en
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
wine64=/usr/lib/wine/wine64
[[ -x $wine64 ]] || wine64=$(command -v wine64 || command -v wine)

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/linux" "$work/windows"
python3 "$here/tree_site.py" "$work/site" "$work/list.txt" >"$work/port" &
server=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || { echo "compare-trees: the site did not start" >&2; exit 1; }

# The page titled 已有文件夹 finds the folder an earlier job saved it in and
# is skipped.
for side in linux windows; do mkdir -p "$work/$side/data/pic/已有文件夹"; done

# Exit status 1: the site's 404 picture failed, as it must.
(cd "$work/linux" && "$linux_cli" "$work/list.txt" >summary.txt 2>/dev/null) || [[ $? == 1 ]]
(cd "$work/windows" && "$wine64" "$windows_cli" "$(winepath -w "$work/list.txt" 2>/dev/null || echo "Z:$work/list.txt")" \
   >summary.txt 2>/dev/null </dev/null) || [[ $? == 1 ]]

# What a correct run must have made, so that two equally broken runs fail too.
expect=(data/pic/简体中文页面/1.jpg data/pic/简体中文页面/3.jpg data/pic/简体中文页面/1.gif
        data/pic/标记的名字/1.jpg data/pic/标记的名字/2.jpg data/no_pic/繁體中文頁面/index.html
        data/pic/日本語のページ/1.gif data/no_pic/目录页面/index.html data/url.txt
        "data/no_pic/百度一下，你就知道/index.html" "data/pic/Good Think_God Think/1.jpg"
        "data/no_pic/… 劇集專區 -/index.html" data/pic/更多精彩内容/1.gif data/no_pic/_/index.html
        data/no_pic/_con/index.html data/no_pic/_nul.tar.gz/index.html "data/pic/_Com1 .txt/1.jpg"
        "data/no_pic/Korean address/index.html")
for file in "${expect[@]}"; do
  [[ -f $work/linux/$file ]] || { echo "compare-trees: the Linux run made no $file" >&2; exit 1; }
done
[[ ! -e $work/linux/data/pic/简体中文页面/2.jpg ]] || { echo "compare-trees: a 404 picture was saved" >&2; exit 1; }
# Every saved page starts with the UTF-8 byte order mark.
[[ $(head -c 3 "$work/linux/data/no_pic/目录页面/index.html" | od -An -tx1 | tr -d ' ') == efbbbf ]] ||
  { echo "compare-trees: a saved page has no byte order mark" >&2; exit 1; }

# The record of finished pages holds the same lines, in the order the pages
# happened to end.
if ! diff -r -x .varnelo-done -x varnelo-log.txt "$work/linux/data" "$work/windows/data" ||
   ! diff <(sort "$work/linux/data/.varnelo-done") <(sort "$work/windows/data/.varnelo-done"); then
  echo "compare-trees: the trees differ" >&2
  exit 1
fi
# The counters must agree; the time taken may not.
for side in linux windows; do
  tr -d '\r' <"$work/$side/summary.txt" | sed -E 's/; [0-9.]+ s(;|$)/\1/' >"$work/$side/summary.lf"
done
if ! diff "$work/linux/summary.lf" "$work/windows/summary.lf"; then
  echo "compare-trees: the summaries differ" >&2
  exit 1
fi
echo "compare-trees: identical trees ($(cd "$work/linux" && find data -type f | wc -l) files): $(cat "$work/linux/summary.lf")"

# The same with --resolve, on the page that writes its addresses as real
# pages do: both builds must fetch exactly the resolved addresses.
for side in linux-resolve windows-resolve; do mkdir -p "$work/$side"; done
(cd "$work/linux-resolve" && "$linux_cli" --resolve "$work/list-resolve.txt" >summary.txt 2>/dev/null)
(cd "$work/windows-resolve" && "$wine64" "$windows_cli" --resolve \
   "$(winepath -w "$work/list-resolve.txt" 2>/dev/null || echo "Z:$work/list-resolve.txt")" \
   >summary.txt 2>/dev/null </dev/null)
resolved=(1.jpg 2.jpg 3.jpg 4.jpg 5.jpg 1.gif index.html)
for file in "${resolved[@]}"; do
  [[ -f $work/linux-resolve/data/pic/解析地址页面/$file ]] ||
    { echo "compare-trees: the Linux --resolve run made no $file" >&2; exit 1; }
done
every=(1.jpg 2.jpg 3.jpg 4.jpg 5.jpg 6.jpg 7.jpg 8.jpg 9.jpg 10.jpg 12.jpg 13.jpg 1.gif index.html)
for file in "${every[@]}"; do
  [[ -f $work/linux-resolve/data/pic/每种情形/$file ]] ||
    { echo "compare-trees: the Linux --resolve run made no 每种情形/$file" >&2; exit 1; }
done
[[ ! -e $work/linux-resolve/data/pic/每种情形/11.jpg ]] || { echo "compare-trees: a javascript: address was fetched" >&2; exit 1; }
grep -q '한국어 text 😀' "$work/linux-resolve/data/pic/每种情形/index.html" ||
  { echo "compare-trees: the saved page lost characters" >&2; exit 1; }
[[ ! -e $work/linux-resolve/data/pic/解析地址页面/6.jpg ]] || { echo "compare-trees: a data: address was fetched" >&2; exit 1; }
cmp -s "$work/site/forum/attach/pics/r1.jpg" "$work/linux-resolve/data/pic/解析地址页面/1.jpg" ||
  { echo "compare-trees: --resolve fetched the wrong picture" >&2; exit 1; }
if ! diff -r -x varnelo-log.txt "$work/linux-resolve/data" "$work/windows-resolve/data"; then
  echo "compare-trees: the --resolve trees differ" >&2
  exit 1
fi
echo "compare-trees: identical --resolve trees ($(cd "$work/linux-resolve" && find data -type f | wc -l) files)"
