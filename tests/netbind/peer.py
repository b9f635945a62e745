#!/usr/bin/python3
"""Loopback HTTP and WebSocket peer for the script network binding tests.

Listens on 127.0.0.1 with ports the OS picks and prints "<http port> <ws port>" on
the first line of standard output, then serves until killed.

HTTP: /status/<code> answers with that code (a body except for 204 and HEAD),
/echo answers 200 with the method, the headers and the body it got, /bytes answers
the bytes 0..255, /short announces 1000 bytes, sends 10 and hangs up,
/multi/<n> sends a header whose value holds colons, /interim answers 100 Continue before 200.

WebSocket: text and binary messages come back unchanged; "close:<code>" makes the
peer close with that code; "report" answers with what earlier connections sent,
one entry per line ("text <len>", "binary <len>", "close <code>"). The opening
handshake of the path /held is answered only once another connection has sent
"release" (which the peer closes without an entry), so that a client stays
connecting for as long as its test needs.
"""
import asyncio
import http.server
import sys
import threading

import websockets


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, code, data, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if code != 204:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD" and code != 204:
            self.wfile.write(data)

    def handle_any(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(n) if n > 0 else b""
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        head = parts[0] if parts else ""
        if head == "status":
            code = int(parts[1])
            self.reply(code, ("status %d" % code).encode(), [("Content-Type", "text/plain")])
        elif head == "echo":
            lines = ["method=" + self.command, "length=%d" % len(body)]
            for k, v in self.headers.items():
                lines.append("header:%s=%s" % (k.lower(), v))
            self.reply(200, "\n".join(lines).encode() + b"\nbody=" + body, [("X-Peer", "echo")])
        elif head == "bytes":
            self.reply(200, bytes(range(256)), [("Content-Type", "application/octet-stream")])
        elif head == "short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.close_connection = True
        elif head == "multi":
            self.reply(200, b"{}", [("X-Time", "12:34:56")])
        elif head == "interim":
            # An informational answer first: the final status line is the one that counts.
            self.send_response_only(100, "Continue")
            self.end_headers()
            self.reply(200, b"after")
        else:
            self.reply(404, b"not here")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


log = []
released = None


async def hold_opening(path, request_headers):
    if path == "/held":
        await released.wait()
        released.clear()
    return None


async def ws_handler(ws, path=None):
    quiet = False
    try:
        async for message in ws:
            if message == "release":
                quiet = True
                released.set()
                await ws.close()
                return
            if isinstance(message, bytes):
                log.append("binary %d" % len(message))
                await ws.send(message)
            elif message == "report":
                await ws.send("\n".join(log))
            elif message.startswith("close:"):
                await ws.close(code=int(message[6:]), reason="asked")
                return
            else:
                log.append("text %d" % len(message.encode()))
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    finally:
        if ws.close_code is not None and not quiet:
            log.append("close %d" % ws.close_code)


def main():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()

    async def serve():
        global released
        released = asyncio.Event()
        server = await websockets.serve(
            ws_handler, "127.0.0.1", 0, max_size=2**20, process_request=hold_opening
        )
        print(httpd.server_address[1], server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

    asyncio.new_event_loop().run_until_complete(serve())


if __name__ == "__main__":
    sys.exit(main())
