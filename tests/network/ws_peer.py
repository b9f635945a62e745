#!/usr/bin/python3
"""Loopback WebSocket peer for the network tests.

Listens on 127.0.0.1 with a port the OS picks, prints the port on the first
line of standard output and serves until killed. Each connection's handshake
and every frame it receives are appended to the --log file, one line each.
Messages drive the peer: "echo:..." and binary messages come back unchanged,
"fragmented" is answered in three fragments with a ping between them, "big:N"
with one binary message of N bytes, "close" with a close frame.
"""
import argparse
import base64
import hashlib
import socket
import ssl
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class Conn:
    def __init__(self, sock, log):
        self.sock = sock
        self.log = log
        self.buf = b""

    def read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def handshake(self):
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        path = lines[0].split(" ")[1]
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        self.log("handshake path=%s host=%s origin=%s protocol=%s" % (
            path, headers.get("host", ""), headers.get("origin", ""), headers.get("sec-websocket-protocol", "")))
        accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + GUID).digest()).decode()
        reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" \
                "Sec-WebSocket-Accept: %s\r\n" % accept
        proto = headers.get("sec-websocket-protocol", "")
        if proto:
            reply += "Sec-WebSocket-Protocol: %s\r\n" % proto.split(",")[0].strip()
        self.sock.sendall((reply + "\r\n").encode())
        return path

    def frame(self):
        b0, b1 = self.read(2)
        fin, opcode, masked, n = b0 >> 7, b0 & 15, b1 >> 7, b1 & 127
        if n == 126:
            n = struct.unpack(">H", self.read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self.read(8))[0]
        mask = self.read(4) if masked else b"\0\0\0\0"
        data = bytes(c ^ mask[i % 4] for i, c in enumerate(self.read(n))) if n else b""
        self.log("frame opcode=%d fin=%d len=%d masked=%d" % (opcode, fin, n, masked))
        return fin, opcode, data

    def send(self, opcode, data, fin=True):
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(data)
        if n < 126:
            head += bytes([n])
        elif n < 65536:
            head += bytes([126]) + struct.pack(">H", n)
        else:
            head += bytes([127]) + struct.pack(">Q", n)
        self.sock.sendall(head + data)

    def serve(self):
        self.handshake()
        message, kind = b"", 0
        while True:
            fin, opcode, data = self.frame()
            if opcode == 8:
                self.log("close")
                self.send(8, data[:2])
                return
            if opcode == 9:
                self.send(10, data)
                continue
            if opcode == 10:
                self.log("pong %s" % data.decode("latin-1"))
                continue
            if opcode in (1, 2):
                message, kind = data, opcode
            else:
                message += data
            if not fin:
                continue
            self.log("message %s len=%d" % ("text" if kind == 1 else "binary", len(message)))
            self.act(kind, message)

    def act(self, kind, message):
        if kind == 2:
            self.send(2, message)
        elif message.startswith(b"echo:"):
            self.send(1, message)
        elif message == b"fragmented":
            self.send(1, b"part1-", fin=False)
            self.send(9, b"hello")
            self.send(0, b"part2-", fin=False)
            self.send(0, b"part3", fin=True)
        elif message.startswith(b"big:"):
            n = int(message[4:])
            self.send(2, bytes(i % 251 for i in range(n)))
        elif message == b"close":
            self.send(8, struct.pack(">H", 1000))
            self.sock.close()
            raise EOFError


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    a = ap.parse_args()
    lock = threading.Lock()

    def log(text):
        with lock, open(a.log, "a") as f:
            f.write(text + "\n")

    ctx = None
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print(srv.getsockname()[1], flush=True)

    def run(sock):
        try:
            if ctx:
                sock = ctx.wrap_socket(sock, server_side=True)
            Conn(sock, log).serve()
        except (EOFError, OSError, ssl.SSLError) as e:
            log("ended %s" % type(e).__name__)
        finally:
            try:
                sock.close()
            except OSError:
                pass

    while True:
        sock, _ = srv.accept()
        threading.Thread(target=run, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
