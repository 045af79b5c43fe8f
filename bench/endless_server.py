#!/usr/bin/env python3
"""A server whose pictures never end: /endless/pN serves a page that mentions
the picture /endless/N.jpg, which is answered with a body of no declared
length that goes on until the client hangs up. Used by bench/compare.sh to
measure the peak memory of twenty such pictures at once."""

import argparse
import http.server
import socketserver

BLOCK = bytes(range(256)) * 4096  # 1 MiB


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        if name.startswith("p"):
            number = name[1:]
            page = (f'<html><title>Endless{number}</title>'
                    f'<img src="http://{self.headers["Host"]}/endless/{number}.jpg"></html>').encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            while True:
                self.wfile.write(BLOCK)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    Server(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
