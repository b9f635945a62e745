#!/usr/bin/python3
"""Loopback update server for the assets-manager tests.

Serves the folder given with --root through http.server on 127.0.0.1 with a
port the OS picks, printing the port on the first line of standard output.
With --ranges it answers "Range: bytes=N-" and "bytes=N-M" with 206 and those bytes.
Paths given with --stall send half their bytes and then hang until the peer is
killed; with --after they first wait until that path has been sent whole, so a
file fetched beside them is complete however loaded the machine is. Paths given
with --cut send half their bytes and then close the connection. Every request
is appended to --log as "METHOD PATH range=<Range>".
"""
import argparse
import http.server
import os
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        if self.server.log_path:
            with self.server.log_lock, open(self.server.log_path, "a") as f:
                f.write("%s %s range=%s\n" % (self.command, self.path, self.headers.get("Range", "")))

    def do_HEAD(self):
        self.record()
        self.serve(head=True)

    def do_GET(self):
        self.record()
        self.serve(head=False)

    def serve(self, head):
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        start, end = 0, len(data)
        code = 200
        rng = self.headers.get("Range", "")
        if self.server.ranges and rng.startswith("bytes=") and "-" in rng and "," not in rng:
            first, last = rng[6:].split("-", 1)
            start = min(int(first or "0"), len(data))
            if last:
                end = max(start, min(int(last) + 1, len(data)))
            code = 206
        body = data[start:end]
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        if self.server.ranges:
            self.send_header("Accept-Ranges", "bytes")
        if code == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
        self.end_headers()
        if head:
            return
        if self.path in self.server.cut:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path in self.server.stall:
            if self.server.after:
                self.server.after_sent.wait(60)
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        self.wfile.write(body)
        self.wfile.flush()
        if self.path == self.server.after:
            self.server.after_sent.set()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--ranges", action="store_true")
    ap.add_argument("--stall", action="append", default=[])
    ap.add_argument("--cut", action="append", default=[])
    ap.add_argument("--after", default="")
    ap.add_argument("--log", default="")
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    os.chdir(args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.ranges = args.ranges
    server.stall = set(args.stall)
    server.cut = set(args.cut)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.after = args.after
    server.after_sent = threading.Event()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
