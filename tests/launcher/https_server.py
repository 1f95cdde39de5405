"""A local HTTPS server for the download tests: python3 https_server.py CERT KEY READY_FILE.

Serves fixed answers on 127.0.0.1:443 and writes READY_FILE once it listens."""
import http.server
import random
import ssl
import struct
import sys
import time
import zlib


def png(w, h):
    rnd = random.Random(w * 1000 + h)
    rows = b"".join(b"\x00" + bytes(rnd.randrange(256) for _ in range(w * 3)) for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


COVER = png(128, 128)
SMALL = png(63, 63)
PAGE = b"<!doctype html><html><body>" + b"not a cover " * 200 + b"</body></html>"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, code, body=b"", kind="application/octet-stream", location=None):
        self.send_response(code)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        if p in ("/cover.png", "/covers/SLUS-00002.png"):
            self.send(200, COVER, "image/png")
        elif p == "/small.png":
            self.send(200, SMALL, "image/png")
        elif p == "/page.png":
            self.send(200, PAGE, "text/html")
        elif p == "/error":
            self.send(500, b"boom")
        elif p == "/to-https":
            self.send(302, location="https://localhost/cover.png")
        elif p == "/to-http":
            self.send(302, location="http://localhost/cover.png")
        elif p == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.wfile.flush()
            time.sleep(30)
        else:
            self.send(404, b"missing")


cert, key, ready = sys.argv[1:4]
http.server.ThreadingHTTPServer.allow_reuse_address = True
server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
open(ready, "w").write("ready\n")
server.serve_forever()
