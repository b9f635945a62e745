#!/usr/bin/python3
"""Loopback HTTP and WebSocket peer that misbehaves on purpose, for the bound cases.

Listens on 127.0.0.1 with ports the OS picks, prints "<http port> <ws port>" on the
first line of standard output and serves until killed. With --log, every HTTP request
("http <path>") and every close code a WebSocket client sends ("close <code>") is
appended to that file, one line each.

HTTP:
  /bomb/<MiB>[?enc=gzip|deflate]  a small body that inflates to <MiB> MiB of zeros
  /plain/<bytes>                  that many bytes, sent in 1 MiB pieces
  /loop, /loop<anything>          redirects to itself, for ever
  /hops/<n>                       redirects n times, then answers "arrived"
WebSocket (the path picks the behaviour once the handshake is done):
  /claim        one binary frame whose header claims 2^62 bytes, then zeros
  /fragments/<MiB>  a binary message in 1 MiB fragments, <MiB> MiB in all
  /badutf8      a text frame holding ff fe 41
  /utf8         "héllo €" in two text fragments, the é cut between them
  /text/<n>     a text frame of n 'a' bytes, then waits
  /binary/<n>   a binary frame of n zeros, then waits
"""
import argparse
import http.server
import socket
import struct
import sys
import threading
import zlib

import ws_peer

MIB = 1 << 20

log_lock = threading.Lock()
log_path = ""


def log(text):
    if log_path:
        with log_lock, open(log_path, "a") as f:
            f.write(text + "\n")


bombs = {}
bombs_lock = threading.Lock()


def bomb(mib, enc):
    """The compressed bytes of mib MiB of zeros (gzip, or a zlib stream for deflate), made once.
    After a full flush each MiB of zeros compresses to the same bytes, so one is made and repeated."""
    with bombs_lock:
        key = (mib, enc)
        if key not in bombs:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            zeros = bytes(MIB)
            block = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
            body = block * mib + c.flush()
            if enc == "gzip":
                crc = 0
                for _ in range(mib):
                    crc = zlib.crc32(zeros, crc)
                data = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + body + \
                    struct.pack("<II", crc, (mib * MIB) & 0xFFFFFFFF)
            else:
                adler = (((mib * MIB) % 65521) << 16) | 1
                data = b"\x78\xda" + body + struct.pack(">I", adler)
            bombs[key] = data
        return bombs[key]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def head(self, code, length, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def write(self, data):
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        log("http " + self.path)
        path, _, query = self.path.partition("?")
        parts = [p for p in path.split("/") if p]
        first = parts[0] if parts else ""
        if first == "bomb":
            enc = "deflate" if "enc=deflate" in query else "gzip"
            data = bomb(int(parts[1]), enc)
            self.head(200, len(data), [("Content-Encoding", enc), ("Content-Type", "application/octet-stream")])
            self.write(data)
        elif first == "plain":
            left = int(parts[1])
            self.head(200, left, [("Content-Type", "application/octet-stream")])
            piece = b"p" * MIB
            while left > 0 and not self.close_connection:
                n = min(left, MIB)
                self.write(piece[:n])
                left -= n
        elif first.startswith("loop"):
            self.head(302, 0, [("Location", path)])
        elif first == "hops":
            n = int(parts[1])
            if n > 0:
                self.head(302, 0, [("Location", "/hops/%d" % (n - 1))])
            else:
                self.head(200, 7)
                self.write(b"arrived")
        else:
            self.head(404, 8)
            self.write(b"not here")

    do_POST = do_PUT = do_DELETE = do_GET


class HttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


class WsConn(ws_peer.Conn):
    """The loopback peer's connection, its frames unlogged, able to claim any length."""

    def __init__(self, sock):
        super().__init__(sock, lambda line: None)

    def header(self, opcode, n, fin=True):
        head = bytes([(0x80 if fin else 0) | opcode])
        if n < 126:
            return head + bytes([n])
        if n < 65536:
            return head + bytes([126]) + struct.pack(">H", n)
        return head + bytes([127]) + struct.pack(">Q", n)

    def send(self, opcode, data, fin=True):
        self.sock.sendall(self.header(opcode, len(data), fin) + data)

    def watch_close(self):
        """Reads the client's frames on a thread of its own and logs its close code."""
        def run():
            try:
                while True:
                    _, opcode, data = self.frame()
                    if opcode == 8:
                        code = struct.unpack(">H", data[:2])[0] if len(data) >= 2 else 1005
                        log("close %d %s" % (code, data[2:].decode("utf-8", "replace")))
                        return
            except (EOFError, OSError):
                log("gone")
        t = threading.Thread(target=run, daemon=True)
        t.start()
        return t

    def serve(self):
        path = self.handshake()
        parts = [p for p in path.split("/") if p]
        first = parts[0] if parts else ""
        closer = self.watch_close()
        try:
            if first == "claim":
                self.sock.sendall(self.header(2, 1 << 62))
                zeros = bytes(MIB)
                for _ in range(512):
                    if not closer.is_alive():
                        break
                    self.sock.sendall(zeros)
            elif first == "fragments":
                total = int(parts[1])
                piece = bytes(MIB)
                for i in range(total):
                    if not closer.is_alive():
                        break
                    self.send(2 if i == 0 else 0, piece, fin=i == total - 1)
            elif first == "badutf8":
                self.send(1, b"\xff\xfe\x41")
            elif first == "utf8":
                text = "h\u00e9llo \u20ac".encode()
                self.send(1, text[:2], fin=False)
                self.send(0, text[2:])
            elif first == "text":
                self.send(1, b"a" * int(parts[1]))
            elif first == "binary":
                self.send(2, bytes(int(parts[1])))
        except OSError:
            pass
        closer.join(60)
        self.sock.close()


def main():
    global log_path
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", default="")
    a = ap.parse_args()
    log_path = a.log
    web = HttpServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    ws = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ws.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ws.bind(("127.0.0.1", 0))
    ws.listen(16)
    print("%d %d" % (web.server_address[1], ws.getsockname()[1]), flush=True)

    def run(sock):
        try:
            WsConn(sock).serve()
        except (EOFError, OSError):
            pass

    while True:
        sock, _ = ws.accept()
        threading.Thread(target=run, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
