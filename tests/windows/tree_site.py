#!/usr/bin/env python3
"""A small site for the tree comparison: pages in several character sets,
Chinese titles, a name marker, a page whose folder already exists (skipped),
pages that fail (404, a closed port), numbered pictures with a gap, a
redirect, titles that end in blanks or dots or name a device (folder names
Windows would change), an address with characters code page 936 cannot
hold. Writes the site into SITE_DIR and the address list into LIST,
serves SITE_DIR on 127.0.0.1 (a free port), prints the port, and serves
until killed."""
import http.server
import os
import random
import socket
import socketserver
import sys
import threading

site_dir, list_path = sys.argv[1], sys.argv[2]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site_dir, **kwargs)

    def log_message(self, *args):
        pass


server = Server(("127.0.0.1", 0), Handler)
port = server.server_address[1]
base = f"http://127.0.0.1:{port}"

# A port nothing listens on: taken, then released.
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
closed_port = probe.getsockname()[1]
probe.close()

rng = random.Random(11)


def picture(name, size):
    path = os.path.join(site_dir, "img", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(size)))


def page(path, charset, title, body, marker=None):
    full = os.path.join(site_dir, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    name = f"<!-- 名称 -->{marker}<!-- end 名称 -->" if marker else ""
    html = (f'<html><head><meta charset="{charset}"><title>{title}</title></head>'
            f"<body>{name}{body}</body></html>\n")
    with open(full, "wb") as f:
        f.write(html.encode(charset))


for i, size in enumerate([3000, 150000, 1, 70000, 5000]):
    picture(f"p{i}.jpg", size)
picture("a.gif", 4096)
picture("b.gif", 1234)

img = f"{base}/img"
page("gbk.html", "gbk", "简体中文页面",
     f'<img src="{img}/p0.jpg"> <img src="{img}/missing.jpg"> <img src="{img}/p1.jpg">'
     f' <img src="{img}/a.gif">')
page("utf8.html", "utf-8", "这个标题不用",
     f'<img src="{img}/p2.jpg"><img src="{img}/p3.jpg">', marker="标记的名字")
page("big5.html", "big5", "繁體中文頁面", "沒有圖片")
page("sjis.html", "shift_jis", "日本語のページ", f'<img src="{img}/b.gif">')
page("euckr.html", "euc-kr", "한국어 페이지", "그림 없음")
page("latin1.html", "iso-8859-1", "Café crème", f'<img src="{img}/p4.jpg">')
page("dir/index.html", "gb2312", "目录页面", "no pictures here")
page("skip.html", "gbk", "已有文件夹", f'<img src="{img}/p0.jpg">')
# Titles seen on real pages: Windows drops trailing blanks and dots.
page("blanks.html", "gbk", "百度一下，你就知道      ", "no pictures here")
page("blank.html", "utf-8", "Good Think_God Think ", f'<img src="{img}/p2.jpg">')
page("dash.html", "big5", "… 劇集專區 - ", "沒有圖片")
page("dots.html", "gb2312", "更多精彩内容...", f'<img src="{img}/a.gif">')
page("only.html", "utf-8", " . . ", "only blanks and dots")
# Device names.
page("con.html", "utf-8", "con", "a device name")
page("nul.html", "utf-8", "nul.tar.gz", "a device name before a dot")
page("com1.html", "utf-8", "Com1 .txt", f'<img src="{img}/p4.jpg">')
# Fetched under the %XX escapes of the Korean characters' UTF-8 bytes.
page("한국.html", "utf-8", "Korean address", "no pictures here")

addresses = [
    f"{base}/gbk.html",
    f"{base}/utf8.html",
    f"{base}/big5.html",
    f"{base}/sjis.html",
    f"{base}/euckr.html",
    f"{base}/latin1.html",
    f"{base}/dir",            # 301 to /dir/
    f"{base}/skip.html",
    f"{base}/blanks.html",
    f"{base}/blank.html",
    f"{base}/dash.html",
    f"{base}/dots.html",
    f"{base}/only.html",
    f"{base}/con.html",
    f"{base}/nul.html",
    f"{base}/com1.html",
    f"{base}/한국.html",
    f"{base}/nothing.html",   # 404
    f"http://127.0.0.1:{closed_port}/refused.html",
]
with open(list_path, "w", encoding="utf-8") as f:
    f.write("\n".join(addresses) + "\n")

# The --resolve run: a page that writes its picture addresses as real pages
# do (relative under a <base>, relative to the scheme with another host name,
# relative to the host, in a script string, with "&amp;", as data:), and its
# own list beside LIST.
def resolve_picture(path, size):
    full = os.path.join(site_dir, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(size)))


resolve_picture("forum/attach/pics/r1.jpg", 2500)
resolve_picture("forum/up.gif", 700)
resolve_picture("img/q&r.jpg", 900)
page("forum/thread.html", "gbk", "解析地址页面",
     '<base href="attach/">'
     '<img src="pics/r1.jpg">'
     f'<img src="//localhost:{port}/img/p2.jpg">'
     '<img src=/img/p3.jpg>'
     f'<script>var u = "http:\\/\\/127.0.0.1:{port}\\/img\\/p4.jpg";</script>'
     '<img src="/img/q&amp;r.jpg">'
     '<img src="data:image/jpeg;base64,AAAA.jpg">'
     '<img src="../up.gif">')
# And a UTF-8 page with every case a browser resolves otherwise than the
# last-"http" rule did, and characters code page 936 cannot hold.
for path in ["img/c1.jpg", "img/c2.jpg", "img/c3.jpg", "img/c4.jpg/w198.jpg", "img/C5.JPG", "img/c6.jpg",
             "img/c7.jpg", "img/中文/한.jpg", "img/c9.jpg", "img/c10.jpg", "every/size=big/c12.jpg",
             "img/café.jpg", "img/w.gif"]:
    resolve_picture(path, 300 + len(path) * 37)
page("every/case.html", "utf-8", "每种情形",
     '<p>한국어 text 😀 ÿ</p>'
     '<div style="background-image: url(&quot;/img/c1.jpg&quot;)"></div>'
     '<img src="&sol;img&sol;c2&period;jpg">'
     '<img src="/img/c3.jpg?v=1&amp;w=2">'
     '<img src="/img/c4.jpg/w198.jpg">'
     '<img data-src="/img/C5.JPG">'
     '<img src="/im\tg/c6.jpg">'
     '<img src="\\img\\c7.jpg">'
     '<img src="/img/中文/한.jpg">'
     '<img srcset="/img/c9.jpg 1x,/img/c10.jpg 2x">'
     '<a href="javascript:void(\'a.jpg\')">x</a>'
     '<img src="size=big/c12.jpg">'
     '<img src="/img/caf&#xE9;.jpg">'
     '<img src="/img/w.gif?a=&c=860010-0507010000">')
with open(os.path.join(os.path.dirname(list_path), "list-resolve.txt"), "w", encoding="utf-8") as f:
    f.write(f"{base}/forum/thread.html\n{base}/every/case.html\n")

print(port, flush=True)
server.serve_forever()
