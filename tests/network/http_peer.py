#!/usr/bin/python3
"""Loopback HTTP(S) peer for the network tests.

Listens on 127.0.0.1 with a port the OS picks, prints the port on the first
line of standard output and serves until killed. Every request is appended to
the log file given with --log as one line: METHOD PATH range=<Range header>.
"""
import argparse
import http.server
import ssl
import sys
import threading
import time
import urllib.parse


def content(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        if self.server.log_path:
            with self.server.log_lock, open(self.server.log_path, "a") as f:
                f.write("%s %s range=%s\n" % (self.command, self.path, self.headers.get("Range", "")))

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(n) if n > 0 else b""

    def send_bytes(self, code, data, extra=None, length=True):
        self.send_response(code)
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        query = dict(urllib.parse.parse_qsl(url.query))
        head = parts[0] if parts else ""
        if head == "echo":
            data = self.body()
            lines = ["method=" + self.command, "path=" + self.path, "length=%d" % len(data)]
            for k, v in self.headers.items():
                lines.append("header:%s=%s" % (k.lower(), v))
            text = "\n".join(lines).encode() + b"\nbody=" + data
            self.send_bytes(200, text, {"X-Peer": "echo"})
        elif head == "status":
            code = int(parts[1])
            self.send_bytes(code, ("status %d" % code).encode())
        elif head == "redirect":
            self.body()
            self.send_bytes(302, b"", {"Location": "/echo/redirected"})
        elif head == "slow":
            time.sleep(int(query.get("ms", "3000")) / 1000.0)
            self.send_bytes(200, b"late")
        elif head == "file":
            self.serve_file(int(parts[1]))
        elif head == "nolength":
            self.send_bytes(200, content(int(parts[1])), length=False)
        elif head == "short":
            # Announces the whole size, sends half, then hangs up.
            size = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(content(size)[: size // 2])
            self.wfile.flush()
        else:
            self.send_bytes(404, b"not here")

    def serve_file(self, size):
        data = content(size)
        rng = self.headers.get("Range")
        if rng and not self.server.no_range and rng.startswith("bytes="):
            first, _, last = rng[6:].partition("-")
            start = int(first or "0")
            end = int(last) if last else size - 1
            if start >= size:
                self.send_bytes(416, b"", {"Content-Range": "bytes */%d" % size})
                return
            part = data[start : end + 1]
            self.send_bytes(206, part, {"Content-Range": "bytes %d-%d/%d" % (start, start + len(part) - 1, size),
                                        "Accept-Ranges": "bytes"})
            return
        self.send_bytes(200, data)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    """Many clients at once: a long listen queue, and each TLS handshake on its connection's
    own thread (a handshake in accept would serve them one after another)."""
    daemon_threads = True
    request_queue_size = 128
    tls = None

    def finish_request(self, request, client_address):
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            if self.tls:
                request.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", default="")
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    ap.add_argument("--no-range", action="store_true")
    a = ap.parse_args()
    ctx = None
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = ctx
    server.log_path = a.log
    server.log_lock = threading.Lock()
    server.no_range = a.no_range
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
