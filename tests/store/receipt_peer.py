#!/usr/bin/python3
"""Loopback receipt verification peer for the store tests.

Listens on 127.0.0.1 with a port the OS picks (HTTPS with --cert/--key), prints
the port on the first line of standard output and serves until killed. Each
request is appended to the --log file as one JSON line: path, content type, body.
The answer depends on the path: /ok, /sandbox, /production echo the receipt's
ids with status 0; /otherproduct names another product; /status7; /notjson;
/empty; /nostatus; /array; /http500.
"""
import argparse
import base64
import http.server
import json
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(n) if n > 0 else b""
        with self.server.log_lock, open(self.server.log_path, "a") as f:
            f.write(json.dumps({"path": self.path,
                                "content_type": self.headers.get("Content-Type", ""),
                                "body": body.decode("utf-8", "replace")}) + "\n")
        receipt = {}
        try:
            data = json.loads(body)
            receipt = json.loads(base64.b64decode(data["receipt-data"], validate=True))
        except Exception:
            pass
        path = self.path
        code = 200
        if path in ("/ok", "/sandbox", "/production"):
            text = json.dumps({"status": 0, "receipt": {"transaction_id": receipt.get("transaction_id", ""),
                                                        "product_id": receipt.get("product_id", "")}})
        elif path == "/otherproduct":
            text = json.dumps({"status": 0, "receipt": {"transaction_id": receipt.get("transaction_id", ""),
                                                        "product_id": "another.product"}})
        elif path == "/status7":
            text = json.dumps({"status": 7})
        elif path == "/notjson":
            text = "this is not json"
        elif path == "/empty":
            text = "{}"
        elif path == "/nostatus":
            text = json.dumps({"receipt": receipt})
        elif path == "/array":
            text = "[0, 1]"
        else:
            code, text = 500, "server error"
        data = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    server.log_lock = threading.Lock()
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
