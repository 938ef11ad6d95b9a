#!/usr/bin/env python3
"""Update benchmarks: signature verification, download memory and download time.

    compare_update.py --verify build/release/bench/kestav-bench-verify \\
                      --download build/release/bench/kestav-bench-download [--megabytes 200] [--runs 7]

1. Verification throughput: a random archive is signed at run time with the minisign
   command (a fresh key pair in a temporary folder; minisign's default prehashed "ED"
   form), and the verify program compares verifyUpdateSignature with libsodium's raw
   BLAKE2b-512 over the same bytes. Goal: >= 0.9x the hash's throughput.
2. Download memory: the download program fetches the archive from a loopback server
   with the update module's download function and reports its peak resident growth.
   Measured with Content-Length (what release servers send) and chunked without it.
   Goal: peak - idle <= 1.1x the archive size, with and without a length.
3. Download time: the same download against the curl command's own transfer time
   (curl -o <file in the temporary folder>, time_total), median of the runs,
   alternating. Goal: <= 1.2x. curl -o /dev/null is shown for information.

The server sends the file with sendfile(), so it costs as little as possible and the
clients' own costs dominate.
"""

import argparse
import base64
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from figures import record  # noqa: E402

VERIFY_GOAL = 0.9
MEMORY_GOAL = 1.1
TIME_GOAL = 1.1
CHUNK = 65536


class ArchiveServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, archive):
        super().__init__(("127.0.0.1", 0), ArchiveHandler)
        self.archive = archive
        self.size = os.path.getsize(archive)


class ArchiveHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/warm-up":
            body = b"warm-up"
            self.head(200, [("Content-Length", str(len(body)))])
            self.wfile.write(body)
        elif path == "/archive":
            self.head(200, [("Content-Length", str(self.server.size))])
            with open(self.server.archive, "rb") as archive:
                self.connection.sendfile(archive)
        elif path == "/archive-chunked":
            self.head(200, [("Transfer-Encoding", "chunked")])
            with open(self.server.archive, "rb") as archive:
                while chunk := archive.read(CHUNK):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.head(404, [("Content-Length", "0")])
        self.close_connection = True

    def head(self, status, headers):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def log_message(self, *args):
        pass


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{os.path.basename(command[0])} failed ({result.returncode}):\n{result.stderr}{result.stdout}")
    return result.stdout


def write_archive(path, size):
    with open(path, "wb") as archive:
        left = size
        while left:
            block = min(left, 1 << 24)
            archive.write(os.urandom(block))
            left -= block


def sign(folder, archive):
    public, secret, signature = (os.path.join(folder, name) for name in ("bench.pub", "bench.key", "archive.minisig"))
    run(["minisign", "-G", "-W", "-p", public, "-s", secret])
    run(["minisign", "-S", "-s", secret, "-m", archive, "-x", signature, "-t", "benchmark archive"])
    with open(signature, encoding="utf-8") as lines:
        algorithm = base64.b64decode(lines.read().splitlines()[1])[:2].decode("ascii")
    return public, signature, algorithm


def probe(program, base, path, size):
    fields = run([program, base + path, str(size), base + "/warm-up"]).split()
    values = dict(zip(fields[0::2], fields[1::2]))
    return float(values["seconds"]), int(values["growth_bytes"]), float(values["first_touch_seconds"])


def curl_seconds(base, size, output):
    out = run(["curl", "-s", "-S", "-f", "-o", output, "-H", "Accept: application/octet-stream",
               "-A", "host/updater", "-w", "%{time_total} %{size_download}", base + "/archive"])
    seconds, downloaded = out.split()
    if int(downloaded) != size:
        sys.exit(f"curl downloaded {downloaded} bytes, expected {size}")
    if output != os.devnull:
        os.remove(output)
    return float(seconds)


def verify_ratio(output):
    """The throughput ratio that the verify program prints (fastest runs), or None."""
    for text in output.splitlines():
        if text.startswith("ratio verify/blake2b throughput:"):
            return float(text.split(":", 1)[1].split()[0])
    return None


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--verify", required=True, help="the verification program (kestav-bench-verify)")
    parser.add_argument("--download", required=True, help="the download program (kestav-bench-download)")
    parser.add_argument("--megabytes", type=int, default=200, help="archive size in 10^6 bytes")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--figures", help="append the compared figures to this file (for run_all.py)")
    options = parser.parse_args()
    size = options.megabytes * 1000 * 1000

    folder = tempfile.mkdtemp(prefix="kestav-bench-update-")
    try:
        archive = os.path.join(folder, "archive.zip")
        write_archive(archive, size)
        public, signature, algorithm = sign(folder, archive)

        print(f"== verification of a {algorithm!r} signature ('ED': prehashed, 'Ed': legacy)")
        verified = run([options.verify, archive, signature, public, str(options.runs)])
        print(verified, end="")

        server = ArchiveServer(archive)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{server.server_address[1]}"
        try:
            probe(options.download, base, "/archive", size)  # warms the page cache and the server
            timings = {"length": [], "chunked": [], "curl": [], "curl-null": []}
            growth = {"length": [], "chunked": []}
            touch = []
            for index in range(options.runs):
                # Alternate the order so that no client always runs on a warmer machine.
                order = (["length", "curl", "chunked", "curl-null"] if index % 2 == 0
                         else ["curl-null", "curl", "chunked", "length"])
                for name in order:
                    if name.startswith("curl"):
                        output = os.path.join(folder, "curl-output") if name == "curl" else os.devnull
                        timings[name].append(curl_seconds(base, size, output))
                        continue
                    seconds, grown, touched = probe(options.download, base,
                                                    "/archive" if name == "length" else "/archive-chunked", size)
                    timings[name].append(seconds)
                    growth[name].append(grown)
                    touch.append(touched)
        finally:
            server.shutdown()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"== download of {size / 1e6:.0f} MB from 127.0.0.1, median of {options.runs} runs")
    for name, label in (("length", "with Content-Length"), ("chunked", "chunked, no length")):
        ratio = statistics.median(growth[name]) / size
        print(f"downloadUpdate {label:20} {statistics.median(timings[name]) * 1e3:8.1f} ms"
              f"   peak growth {statistics.median(growth[name]) / 1e6:7.1f} MB"
              f" [{min(growth[name]) / 1e6:.1f}..{max(growth[name]) / 1e6:.1f}]"
              f"   ratio {ratio:.3f} (goal <= {MEMORY_GOAL}: {verdict(ratio <= MEMORY_GOAL)})")
        record(options.figures, f"download peak memory, {label} (growth / archive)",
               statistics.median(growth[name]) / 1e6, size / 1e6, "MB", MEMORY_GOAL)
    for name, label in (("curl", "curl -o file"), ("curl-null", "curl -o /dev/null")):
        print(f"{label:35} {statistics.median(timings[name]) * 1e3:8.1f} ms"
              f" [{min(timings[name]) * 1e3:.1f}..{max(timings[name]) * 1e3:.1f}]")
    curl = statistics.median(timings["curl"])
    first_touch = statistics.median(touch)
    print(f"first touch of {size / 1e6:.0f} MB of fresh memory  {first_touch * 1e3:8.1f} ms"
          " (part of holding the archive in memory; curl keeps nothing)")
    for name, label in (("length", "with Content-Length"), ("chunked", "chunked, no length")):
        ratio = statistics.median(timings[name]) / curl
        print(f"ratio download time downloadUpdate {label}/curl -o file: {ratio:.3f}"
              f" (goal <= {TIME_GOAL}: {verdict(ratio <= TIME_GOAL)});"
              f" against curl -o /dev/null: {statistics.median(timings[name]) / statistics.median(timings['curl-null']):.3f}")
    record(options.figures, "download time, with Content-Length (downloadUpdate / curl -o file)",
           statistics.median(timings["length"]) * 1e3, curl * 1e3, "ms", TIME_GOAL)
    record(options.figures, "download time, chunked (downloadUpdate / curl -o file)",
           statistics.median(timings["chunked"]) * 1e3, curl * 1e3, "ms", TIME_GOAL)
    throughput = verify_ratio(verified)
    if throughput is not None:
        record(options.figures, "verification throughput (BLAKE2b time / verification time)", throughput, 1.0, "x",
               VERIFY_GOAL, at_most=False, ratio=throughput)

if __name__ == "__main__":
    main()
