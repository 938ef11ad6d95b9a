#!/usr/bin/env python3
"""The local demo console: serves the console page at /admin/ and answers the
shell's update check with 204 (no update), all on 127.0.0.1."""
import http.server
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "console")


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def do_GET(self):
        if self.path.startswith("/soft/"):
            self.send_response(204)
            self.end_headers()
            return
        if self.path in ("/", "/admin"):
            self.send_response(302)
            self.send_header("Location", "/admin/")
            self.end_headers()
            return
        if self.path.startswith("/admin/"):
            self.path = self.path[len("/admin"):]
        super().do_GET()

    def log_message(self, fmt, *args):
        sys.stderr.write("demo console: " + (fmt % args) + "\n")


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 47800
    http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
