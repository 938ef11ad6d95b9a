#!/usr/bin/env python3
"""The demo's web server, all on 127.0.0.1: the demo console at /admin/, and an update
server that offers the release in a folder made by tools/demo/make-release.

  GET  /admin/...                       the console (tools/demo/console)
  GET  /soft/<target>/<arch>/<version>  the release's latest.json until its archive has
                                        been downloaded once, then 204 (up to date): the
                                        restarted shell reports version 0.0.1 as before,
                                        since the demo release is the same program. Each
                                        check waits (up to 10 s) for the console to say it
                                        listens to status events or is about to ask
  GET  /releases/<file>                 the release folder's files
  GET  /demo/state                      {"offered": version or null, "delivered": bool}
  POST /demo/log                        one JSON report of the console, printed

Usage: server.py [PORT] [--releases FOLDER]
"""
import argparse
import json
import os
import sys
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

CONSOLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "console")


class DemoServer:
    def __init__(self, port, releases=None, on_report=None):
        self.releases = releases
        self.on_report = on_report or (lambda report: print("console:", json.dumps(report, ensure_ascii=False),
                                                            file=sys.stderr, flush=True))
        self.delivered = threading.Event()
        self.reports = []
        # An update check waits until the console listens for status events (or said it
        # is about to ask), so the page sees the answer even when the check is quick.
        self.ready_for_check = threading.Condition()
        self.page_signals = 0
        self.checks_answered = 0
        self.http = ThreadingHTTPServer(("127.0.0.1", port), self._handler())
        self.http.daemon_threads = True

    def manifest(self):
        if not self.releases:
            return None
        try:
            with open(os.path.join(self.releases, "latest.json"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def _handler(self):
        demo = self

        class Handler(SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=CONSOLE, **kwargs)

            def reply(self, status, body=b"", kind="application/json"):
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if status != 204:
                    self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path.startswith("/soft/"):
                    with demo.ready_for_check:
                        demo.ready_for_check.wait_for(lambda: demo.page_signals > demo.checks_answered, timeout=10)
                        demo.checks_answered += 1
                    manifest = demo.manifest()
                    if manifest is None or demo.delivered.is_set():
                        return self.reply(204)
                    return self.reply(200, manifest)
                if path == "/demo/state":
                    manifest = demo.manifest()
                    offered = json.loads(manifest)["version"] if manifest else None
                    state = {"offered": offered, "delivered": demo.delivered.is_set()}
                    return self.reply(200, json.dumps(state).encode())
                if path.startswith("/releases/") and demo.releases:
                    name = path[len("/releases/"):]
                    file = os.path.join(demo.releases, name)
                    if "/" in name or name.startswith(".") or not os.path.isfile(file):
                        return self.reply(404, b"not found", "text/plain")
                    with open(file, "rb") as f:
                        body = f.read()
                    self.reply(200, body, "application/zip")
                    if name.endswith(".zip"):
                        demo.delivered.set()
                    return None
                if path in ("/", "/admin"):
                    self.send_response(302)
                    self.send_header("Location", "/admin/")
                    self.end_headers()
                    return None
                if path.startswith("/admin/"):
                    self.path = self.path[len("/admin"):]
                return super().do_GET()

            def do_POST(self):
                if self.path != "/demo/log":
                    return self.reply(404, b"not found", "text/plain")
                length = int(self.headers.get("Content-Length") or 0)
                try:
                    report = json.loads(self.rfile.read(length))
                except ValueError:
                    return self.reply(400, b"{}")
                demo.reports.append(report)
                demo.on_report(report)
                if report.get("kind") in ("listening", "check"):
                    with demo.ready_for_check:
                        demo.page_signals += 1
                        demo.ready_for_check.notify_all()
                return self.reply(200, b"{}")

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def log_message(self, fmt, *args):
                pass

        return Handler

    def serve_in_background(self):
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        return self

    def close(self):
        self.http.shutdown()
        self.http.server_close()


def main():
    parser = argparse.ArgumentParser(description="The demo console and update server.")
    parser.add_argument("port", nargs="?", type=int, default=47800)
    parser.add_argument("--releases", help="folder made by tools/demo/make-release")
    args = parser.parse_args()
    server = DemoServer(args.port, args.releases)
    print(f"demo server on http://127.0.0.1:{args.port}/admin/", file=sys.stderr, flush=True)
    server.http.serve_forever()


if __name__ == "__main__":
    main()
