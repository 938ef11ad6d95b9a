#!/usr/bin/env python3
"""Loopback HTTP(S) server for tests, configured per route. Standard library only.

Serve:
    http_test_server.py --routes ROUTES.json [--cert CERT.pem --key KEY.pem]

Listens on 127.0.0.1 on a free port (or --port). The first line on stdout is the
port number. After that, every request is written to stdout as one JSON line before
it is answered, so a client that has its answer can be sure the line is there:
    {"method": "GET", "target": "/a?b", "version": "HTTP/1.1",
     "request_line": "GET /a?b HTTP/1.1", "headers": [["Host", "127.0.0.1:4711"], ...]}
Headers keep the order and spelling the client sent. The server ends on SIGTERM.

ROUTES.json maps a request target to what is answered. A target matches exactly
(path and query) or, failing that, by its path alone; anything else gets 404 with an
empty body. Every member of a route is optional:
    {
      "/manifest": {
        "status": 200,                  # default 200 (302 when "redirect" is given)
        "headers": [["Content-Type", "application/json"]],
        "body": "text",                 # body as UTF-8 text, or one of:
        "body_base64": "AAEC",          #   bytes
        "body_file": "/tmp/archive",    #   bytes of a file
        "body_repeat": ["ab", 1000],    #   a text repeated n times
        "encoding": "gzip",             # "gzip" or "deflate": compress and send Content-Encoding
        "chunked": 1000,                # chunked transfer coding, chunks of this many bytes
        "redirect": "/next",            # Location header
        "delay": 2.5,                   # seconds to wait before sending anything
        "cut_after": 100,               # send only this many body bytes, then close
        "stall_after": 100,             # send this many body bytes, then go silent
        "stall_seconds": 600,           #   for this long (default 600), then close
        "drop": true                    # close the connection without any answer
      }
    }
Body byte counts ("cut_after", "stall_after") count the bytes on the wire after
content coding. With "cut_after", Content-Length still announces the whole body
(or, when chunked, the final chunk never comes).

Certificates:
    http_test_server.py make-certs DIR

writes, with the openssl command, a test CA and three server identities into DIR:
    ca.pem / ca.key                     the test CA
    trusted.pem / trusted.key           signed by the CA, for 127.0.0.1 and localhost
    wrong-host.pem / wrong-host.key     signed by the CA, for wrong-host.invalid only
    self-signed.pem / self-signed.key   for 127.0.0.1 and localhost, signed by itself
    expired.pem / expired.key           signed by the CA, for 127.0.0.1 and localhost,
                                        valid only on 1 and 2 January 2020
"""

import argparse
import base64
import gzip
import json
import os
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OUTPUT_LOCK = threading.Lock()


def emit(line):
    with OUTPUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def route_body(route):
    if "body" in route:
        return route["body"].encode("utf-8")
    if "body_base64" in route:
        return base64.b64decode(route["body_base64"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    if "body_repeat" in route:
        text, times = route["body_repeat"]
        return (text * times).encode("utf-8")
    return b""


def encode_body(body, encoding):
    if encoding == "gzip":
        return gzip.compress(body)
    if encoding == "deflate":
        return zlib.compress(body)
    return body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestServer/1"

    def log_message(self, format, *args):
        pass  # the JSON lines on stdout are the log

    def do_GET(self):
        self.record()
        self.answer(self.find_route())

    def record(self):
        emit(json.dumps({
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "request_line": self.requestline,
            "headers": [[name, value] for name, value in self.headers.items()],
        }))

    def find_route(self):
        routes = self.server.routes
        if self.path in routes:
            return routes[self.path]
        path = urllib.parse.urlsplit(self.path).path
        return routes.get(path, {"status": 404})

    def answer(self, route):
        time.sleep(route.get("delay", 0))
        if route.get("drop"):
            self.close_connection = True
            return
        body = encode_body(route_body(route), route.get("encoding"))
        status = route.get("status", 302 if "redirect" in route else 200)
        self.send_response(status)
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        if route.get("encoding"):
            self.send_header("Content-Encoding", route["encoding"])
        chunk_size = route.get("chunked")
        if chunk_size:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.send_body(body, route, chunk_size)

    def send_body(self, body, route, chunk_size):
        limit = len(body)
        for key in ("cut_after", "stall_after"):
            if key in route:
                limit = min(limit, route[key])
        part = body[:limit]
        if chunk_size:
            for start in range(0, len(part), chunk_size):
                chunk = part[start:start + chunk_size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            if limit == len(body) and "stall_after" not in route:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(part)
        self.wfile.flush()
        if "stall_after" in route:
            time.sleep(route.get("stall_seconds", 600))
        if limit < len(body) or "stall_after" in route:
            self.close_connection = True


class TlsCapableServer(ThreadingHTTPServer):
    """A threading HTTP server that speaks TLS when given a context. Each handshake runs
    on the connection's own thread, so a client that stalls or fails it holds up nobody
    else. Also used by the end-to-end harness."""

    daemon_threads = True

    def __init__(self, address, handler, tls_context=None):
        super().__init__(address, handler)
        self.tls_context = tls_context

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        try:
            request = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(request, client_address)
        finally:
            request.close()

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


class Server(TlsCapableServer):
    def __init__(self, address, routes, tls_context):
        super().__init__(address, Handler, tls_context)
        self.routes = routes


def exit_with_parent():
    """Ends this server when the test that started it is gone. A test that dies (a
    sanitizer's abort) cannot stop it, and the server would keep the test runner's output
    open, so that the runner waited for the test's time-out instead of reporting it."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def serve(args):
    exit_with_parent()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    tls_context = None
    if args.cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", args.port), routes, tls_context)
    emit(str(server.server_address[1]))
    server.serve_forever()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_leaf(directory, name, alt_names, issuer):
    key_options = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    extensions = os.path.join(directory, name + ".ext")
    with open(extensions, "w", encoding="ascii") as f:
        f.write("subjectAltName=" + alt_names + "\n"
                "basicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    if issuer is None:
        openssl("req", "-x509", "-new", *key_options, "-keyout", name + ".key", "-out", name + ".pem",
                "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + alt_names, cwd=directory)
        return
    openssl("req", "-new", *key_options, "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + name, cwd=directory)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
            "-set_serial", str(secrets.randbits(63)), "-days", "2", "-extfile", extensions,
            "-out", name + ".pem", cwd=directory)


def make_expired(directory, name, alt_names, issuer):
    """A CA-signed identity whose validity ended long ago (`openssl x509` cannot backdate)."""
    with open(os.path.join(directory, name + ".ext"), "w", encoding="ascii") as f:
        f.write("subjectAltName=" + alt_names + "\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    with open(os.path.join(directory, name + ".cnf"), "w", encoding="ascii") as f:
        f.write("[ca]\ndefault_ca = test\n[test]\ndatabase = " + name + ".index\nnew_certs_dir = .\n"
                "serial = " + name + ".serial\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n")
    open(os.path.join(directory, name + ".index"), "w").close()
    with open(os.path.join(directory, name + ".serial"), "w", encoding="ascii") as f:
        f.write("%016X\n" % secrets.randbits(63))
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name, cwd=directory)
    openssl("ca", "-batch", "-config", name + ".cnf", "-cert", issuer + ".pem", "-keyfile", issuer + ".key",
            "-in", name + ".csr", "-out", name + ".pem", "-startdate", "20200101000000Z",
            "-enddate", "20200102000000Z", "-extfile", name + ".ext", "-notext", cwd=directory)


def make_certs(directory):
    os.makedirs(directory, exist_ok=True)
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    make_leaf(directory, "trusted", "IP:127.0.0.1,DNS:localhost", "ca")
    make_leaf(directory, "wrong-host", "DNS:wrong-host.invalid", "ca")
    make_leaf(directory, "self-signed", "IP:127.0.0.1,DNS:localhost", None)
    make_expired(directory, "expired", "IP:127.0.0.1,DNS:localhost", "ca")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make-certs":
        make_certs(sys.argv[2])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    serve(parser.parse_args())


if __name__ == "__main__":
    main()
