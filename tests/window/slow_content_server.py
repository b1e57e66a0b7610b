"""A content server on 127.0.0.1 whose one package arrives slowly.

    slow_content_server.py FOLDER [CLIENT]

Lays out in FOLDER a client package (its executable named CLIENT,
"closetest.exe" unless given) in FOLDER/package.zip, its files under
FOLDER/package, and a manifest naming it as the base client, then serves them
on a port the system picks, printing the origin as its first line. While the
file FOLDER/slow exists the package goes out at 100 KiB/s (a minute for the
whole of it); without it, at full speed. Each request for the package is
logged as "package" on the output. SIGTERM ends it.
"""

import hashlib
import http.server
import json
import os
import signal
import sys
import time
import zipfile

RATE = 100 * 1024
PIECE = 8 * 1024


def lay_out(folder, client):
    files = {
        client: os.urandom(64),
        "data/world.dat": os.urandom(3 * 1024 * 1024),
        "data/maps/norte.map": os.urandom(3 * 1024 * 1024),
        "leia-me.txt": b"Cliente de teste\n",
    }
    with zipfile.ZipFile(os.path.join(folder, "package.zip"), "w", zipfile.ZIP_STORED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
            path = os.path.join(folder, "package", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
    with open(os.path.join(folder, "package.zip"), "rb") as archive:
        package = archive.read()
    return package


def main():
    folder = sys.argv[1]
    package = lay_out(folder, sys.argv[2] if len(sys.argv) > 2 else "closetest.exe")
    slow_flag = os.path.join(folder, "slow")

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer_head(self, length, content_type):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(length))
            self.end_headers()

        def do_GET(self):
            origin = "http://127.0.0.1:%d" % self.server.server_port
            if self.path == "/game/manifest.json":
                manifest = {
                    "schemaVersion": 1,
                    "gameVersion": "1.0.0",
                    "baseClient": {
                        "version": "1.0.0",
                        "url": origin + "/game/packages/client-1.0.0.zip",
                        "sha256": hashlib.sha256(package).hexdigest(),
                        "size": len(package),
                    },
                    "patches": [],
                }
                body = json.dumps(manifest).encode()
                self.answer_head(len(body), "application/json")
                self.wfile.write(body)
            elif self.path == "/game/packages/client-1.0.0.zip":
                print("package", flush=True)
                self.answer_head(len(package), "application/zip")
                for start in range(0, len(package), PIECE):
                    try:
                        self.wfile.write(package[start:start + PIECE])
                        self.wfile.flush()
                    except OSError:
                        return
                    if os.path.exists(slow_flag):
                        time.sleep(PIECE / RATE)
            else:
                self.send_error(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("http://127.0.0.1:%d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
