#!/usr/bin/env python3
"""Measures the launcher's main jobs side by side with the plain tools.

  bench/run.py [--build-dir DIR] [--runs N] [--only NAME,...] [--keep-data] [--smoke]

Run through bench/run.sh, which builds first. Prints one line per figure:
what was measured, the launcher's figure, the yardstick's, their ratio and
the goal. Every input is generated under DIR/bench-data and removed at the
end. --smoke does the same on tiny inputs with one run each, to check that
the harness itself works (its figures mean nothing).

A full run exits with 1 when a goal is not met or a figure asked for could
not be measured; a smoke run names what it left out. A side whose results
are wrong stops the run with a message (exit status 1).
"""
import argparse
import grp
import hashlib
import http.server
import json
import os
import pwd
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import zipfile

import floor
import memory

HERE = os.path.dirname(os.path.abspath(__file__))
GIB = 1 << 30
MIB = 1 << 20

RESULTS = []  # (name, text, met or None)
SKIPPED = []  # (figure, why)
TIME_REPORT = "/tmp/bench-time-report"  # set in main, inside the data folder


def size_text(size):
    return f"{size / GIB:g} GiB" if size >= GIB else f"{size / MIB:g} MiB"


def report(name, text, met=None):
    verdict = "" if met is None else ("  met" if met else "  NOT MET")
    line = f"{name:<22} {text}{verdict}"
    print(line, flush=True)
    RESULTS.append((name, text, met))


def skip(name, why):
    print(f"{name:<22} skipped: {why}", flush=True)
    SKIPPED.append((name, why))


def log(text):
    print(f"  .. {text}", file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run_timed(command, cwd=None, stdout=None):
    """Runs a command under /usr/bin/time; gives (seconds, peak resident KiB,
    exit status). The peak is the command's own, from the kernel's accounting
    as time reports it (not that of the forked Python that started it)."""
    report_file = TIME_REPORT
    start = time.monotonic()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report_file] + command, cwd=cwd,
                            stdout=stdout).returncode
    seconds = time.monotonic() - start
    with open(report_file) as handle:
        peak = int(handle.read().strip().splitlines()[-1])
    return seconds, peak, status


def settle():
    # Whatever the previous run left dirty is written out before the next
    # one starts, so that neither pays for the other's writes.
    os.sync()


# ---------------------------------------------------------------- the server


class Server:
    """nginx serving a folder on 127.0.0.1 (sendfile on), or, for the smoke
    run on a machine without nginx, Python's own server."""

    def __init__(self, root, scratch, allow_python):
        self.root = root
        self.port = free_port()
        self.nginx = shutil.which("nginx") or (
            "/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
        self.process = None
        self.httpd = None
        if self.nginx:
            prefix = os.path.join(scratch, "nginx")
            os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
            conf = os.path.join(prefix, "nginx.conf")
            # Started as root, nginx would hand the requests to an unprivileged
            # user of its own, who may not enter the checkout's folders: the
            # workers read the files as the user that runs the harness.
            user = ""
            if os.geteuid() == 0:
                user = (f"user {pwd.getpwuid(os.geteuid()).pw_name} "
                        f"{grp.getgrgid(os.getegid()).gr_name};")
            with open(conf, "w") as handle:
                handle.write(f"""
{user}
daemon off;
worker_processes 2;
pid {prefix}/nginx.pid;
error_log {prefix}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  types {{ application/json json; application/zip zip; }}
  client_body_temp_path {prefix}/tmp;
  proxy_temp_path {prefix}/tmp;
  fastcgi_temp_path {prefix}/tmp;
  uwsgi_temp_path {prefix}/tmp;
  scgi_temp_path {prefix}/tmp;
  server {{ listen 127.0.0.1:{self.port}; root {root}; }}
}}
""")
            self.process = subprocess.Popen(
                [self.nginx, "-p", prefix, "-c", conf, "-e", f"{prefix}/logs/error.log"])
            self.kind = "nginx"
        elif allow_python:
            root_dir = root

            class Handler(http.server.SimpleHTTPRequestHandler):
                def __init__(self, *args, **kwargs):
                    super().__init__(*args, directory=root_dir, **kwargs)

                def log_message(self, *args):
                    pass

            self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
            threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
            self.kind = "python"
        else:
            sys.exit("bench: nginx is missing (tools/setup.sh --packages installs it)")
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("bench: the server did not start")

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
        if self.httpd:
            self.httpd.shutdown()


# ---------------------------------------------------------------- inputs


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        while piece := handle.read(MIB):
            digest.update(piece)
    return digest.hexdigest()


def make_package(www, name, size, files):
    path = os.path.join(www, name)
    log(f"generating {name}: {size / MIB:.0f} MiB in {files} files")
    subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), "package", path,
                    "--bytes", str(size), "--files", str(files)], check=True)
    return path


def write_manifest(www, name, server, package=None, repair_index=None):
    base = {"version": "1.0.0", "url": server.url("none.zip"), "sha256": "0" * 64,
            "size": None, "extractTo": None, "notes": None}
    if package:
        base.update(url=server.url(os.path.basename(package)), sha256=sha256_of(package),
                    size=os.path.getsize(package))
    manifest = {"schemaVersion": 1, "gameVersion": "1.0.0", "minimumLauncherVersion": None,
                "baseClient": base, "patches": [],
                "repairIndex": {"url": server.url(repair_index), "sha256": None}
                if repair_index else None}
    with open(os.path.join(www, name), "w") as handle:
        json.dump(manifest, handle)


def launcher_folder(path, server, manifest):
    os.makedirs(path, exist_ok=True)
    config = {"gameTitle": "Skarnhold", "gameDirName": "Game", "gameExecutable": "vorn.exe",
              "manifestUrl": server.url(manifest),
              "contentUrls": {"news": server.url("news.json"), "events": server.url("events.json"),
                              "bosses": server.url("bosses.json")},
              "requestTimeoutMs": 600000}
    with open(os.path.join(path, "launcher-config.json"), "w") as handle:
        json.dump(config, handle, indent=2)
    return path


def fresh(*paths):
    """Removes each path, file or folder alike; one that is not there is fine,
    any other failure ends the run, so no large leftover outlives its part."""
    for path in paths:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)


# ---------------------------------------------------------------- 1 and 3: install


def read_events(path):
    downloads, reply = [], None
    with open(path) as handle:
        for line in handle:
            if line.startswith("event launcher-progress "):
                payload = json.loads(line.split(" ", 2)[2])
                if payload["kind"] == "download":
                    downloads.append(payload["current"])
            elif line.startswith("reply 0 "):
                reply = line.split(" ", 3)[2]
    return downloads, reply


def install_launcher(tools, base, scratch, expected, on_cores=None):
    """The launcher's update_game into a fresh game folder, on_cores (a list
    of core numbers) or all the usable ones."""
    fresh(os.path.join(base, "Game"), os.path.join(base, "temp"))
    settle()
    out = os.path.join(scratch, "invoke.out")
    pinned = ["taskset", "-c", ",".join(map(str, on_cores))] if on_cores else []
    with open(out, "w") as handle:
        seconds, rss, status = run_timed(
            pinned + [os.path.join(tools, "launcher-invoke"), "--base", base, "update_game"],
            stdout=handle)
    downloads, reply = read_events(out)
    if status != 0 or reply != "ok":
        sys.exit(f"bench: update_game failed:\n{open(out).read()[-2000:]}")
    # The launcher adds its own record of the installed version.
    check_game_folder("the launcher", os.path.join(base, "Game"), expected, {"version.json"})
    return seconds, rss, downloads


def install_chain(url, digest, folder, expected):
    fresh(folder)
    os.makedirs(folder)
    settle()
    chain = (f"curl -s -o pkg.zip {url} && echo '{digest}  pkg.zip' | sha256sum -c --quiet && "
             "unzip -q pkg.zip -d work && cp -a work/. game/ && rm -rf work")
    seconds, _, status = run_timed(["bash", "-c", chain], cwd=folder)
    if status != 0:
        sys.exit("bench: the curl/sha256sum/unzip/cp chain failed")
    check_game_folder("the chain", os.path.join(folder, "game"), expected, set())
    return seconds


def tree_listing(folder, leave_out=()):
    """Every file under folder as (relative name, size, SHA-256), sorted."""
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if relative not in leave_out:
                found.append((relative, os.path.getsize(path), sha256_of(path)))
    return sorted(found)


def package_listing(package):
    """What unpacking the package must give, read from the ZIP itself."""
    found = []
    with zipfile.ZipFile(package) as archive:
        for info in archive.infolist():
            if info.is_dir():
                continue
            digest = hashlib.sha256()
            with archive.open(info) as entry:
                while piece := entry.read(MIB):
                    digest.update(piece)
            found.append((info.filename, info.file_size, digest.hexdigest()))
    return sorted(found)


def check_game_folder(who, folder, expected, leave_out):
    found = tree_listing(folder, leave_out)
    if found == expected:
        return
    wrong = sorted(set(found) ^ set(expected))[:5]
    sys.exit(f"bench: {who} left a game folder unlike the package (name, size, SHA-256): "
             f"{len(found)} files against {len(expected)}, first differences {wrong}")


def unpack_floor_seconds(bench_bin, package, folder, expected):
    """Seconds for bench-unpack-floor to unpack package into folder. Like the
    launcher, it starts right after its previous output has been removed and
    written out, and its output is checked every time."""
    fresh(folder)
    settle()
    seconds = floor.unpack_seconds(run_timed, os.path.join(bench_bin, "bench-unpack-floor"),
                                   package, folder)
    check_game_folder("bench-unpack-floor", folder, expected, set())
    return seconds


def event_figures(downloads, package_bytes):
    chunks = [b - a for a, b in zip([0] + downloads[:-1], downloads)]
    per_gib = len(downloads) * GIB / package_bytes
    # The last piece is whatever is left of the body.
    smallest = min(chunks[:-1]) if len(chunks) > 1 else chunks[0]
    return per_gib, smallest


def bench_install(args, tools, bench_bin, server, www, scratch):
    size, files = (8 * MIB, 40) if args.smoke else (GIB, 2000)
    package = make_package(www, "base-client.zip", size, files)
    write_manifest(www, "manifest.json", server, package)
    base = launcher_folder(os.path.join(scratch, "launcher"), server, "manifest.json")
    chain_folder = os.path.join(scratch, "chain")
    url = server.url("base-client.zip")
    with open(os.path.join(www, "manifest.json")) as handle:
        digest = json.load(handle)["baseClient"]["sha256"]
    expected = package_listing(package)

    unpack_folder = os.path.join(scratch, "unpack-floor")

    def unpack_floor():
        return unpack_floor_seconds(bench_bin, package, unpack_folder, expected)

    runs = 1 if args.smoke else args.runs
    if not args.smoke:
        log("warm-up")
        install_launcher(tools, base, scratch, expected)
        install_chain(url, digest, chain_folder, expected)
    unpack_floor()
    ours, theirs, peaks, events, digests, unpacks = [], [], [], None, [], []
    for run in range(runs):
        log(f"install run {run + 1} of {runs}")
        seconds, rss, downloads = install_launcher(tools, base, scratch, expected)
        ours.append(seconds)
        peaks.append(rss)
        events = event_figures(downloads, os.path.getsize(package))
        theirs.append(install_chain(url, digest, chain_folder, expected))
        digests.append(floor.digest_seconds(os.path.getsize(package)))
        unpacks.append(unpack_floor())
    ratio = median(ours) / median(theirs)
    report(f"install {size_text(size)}",
           f"launcher {median(ours):.2f} s, curl+sha256sum+unzip+cp {median(theirs):.2f} s, "
           f"ratio {ratio:.2f} (goal <= 1.00)", None if args.smoke else ratio <= 1.0)
    text, met = floor.install_line(median(ours), median(digests), median(unpacks))
    report(f"install {size_text(size)} floor", text, None if args.smoke else met)
    peak = max(peaks) / 1024
    report(f"install {size_text(size)} memory",
           f"launcher peak resident {peak:.1f} MiB (goal <= 64 MiB)",
           None if args.smoke else peak <= 64)
    per_gib, smallest = events
    report("progress events", f"{per_gib:.0f} download events per GiB, smallest chunk "
           f"{smallest / 1024:.0f} KiB (goal <= 4096 per GiB, chunks >= 256 KiB)",
           None if args.smoke else per_gib <= 4096 and smallest >= 256 * 1024)
    fresh(chain_folder, unpack_folder)
    return base


def bench_install_many(args, tools, bench_bin, server, www, scratch):
    """A package of many small files: the launcher against the unpacking
    floor, its memory, and the same install on two of the usable cores, which
    more cores must never make slower."""
    files = 300 if args.smoke else 100_000
    package = os.path.join(www, "small-files.zip")
    log(f"generating small-files.zip: {files} files of 1 to 8 KiB")
    subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), "small-package", package,
                    "--files", str(files)], check=True)
    write_manifest(www, "manifest-many.json", server, package)
    base = launcher_folder(os.path.join(scratch, "launcher-many"), server, "manifest-many.json")
    expected = package_listing(package)
    unpack_folder = os.path.join(scratch, "unpack-floor-many")
    usable = sorted(os.sched_getaffinity(0))
    two = usable[:2]

    def unpack_floor():
        return unpack_floor_seconds(bench_bin, package, unpack_folder, expected)

    runs = 1 if args.smoke else args.runs
    if not args.smoke:
        log("warm-up")
        install_launcher(tools, base, scratch, expected)
        install_launcher(tools, base, scratch, expected, two)
        unpack_floor()
    ours, on_two, peaks, digests, unpacks = [], [], [], [], []
    for run in range(runs):
        log(f"many-files install run {run + 1} of {runs}")
        seconds, rss, _ = install_launcher(tools, base, scratch, expected)
        ours.append(seconds)
        peaks.append(rss)
        seconds, rss, _ = install_launcher(tools, base, scratch, expected, two)
        on_two.append(seconds)
        peaks.append(rss)
        digests.append(floor.digest_seconds(os.path.getsize(package)))
        unpacks.append(unpack_floor())
    name = "many files"
    text, met = floor.install_line(median(ours), median(digests), median(unpacks))
    report(f"{name} floor", text, None if args.smoke else met)
    peak = max(peaks) / 1024
    on = f"{len(usable)} and on 2" if len(usable) > 2 else f"{len(usable)}"
    report(f"{name} memory", f"launcher peak resident {peak:.1f} MiB on {on} cores, {files} files "
           "of 1 to 8 KiB (goal <= 64 MiB)", None if args.smoke else peak <= 64)
    if len(usable) > 2:
        ratio = median(ours) / median(on_two)
        report(f"{name} cores", f"launcher on {len(usable)} cores {median(ours):.2f} s, on 2 "
               f"cores {median(on_two):.2f} s, ratio {ratio:.2f} (goal <= 1.00)",
               None if args.smoke else ratio <= 1.0)
    else:
        report(f"{name} cores", f"launcher on {len(usable)} cores {median(on_two):.2f} s, no "
               "more cores to compare")
    fresh(base, unpack_folder, package)


def bench_state(args, bench_bin, base):
    program = os.path.join(bench_bin, "bench-state-during-update")
    samples = "5" if args.smoke else "1000"
    log("get_state while update_game runs")
    answer = subprocess.run([program, "--base", base, "--samples", samples],
                            capture_output=True, text=True)
    if answer.returncode != 0:
        sys.exit(f"bench: {program} failed: {answer.stderr}")
    figures = json.loads(answer.stdout)
    idle = json.loads(subprocess.run([program, "--base", base, "--samples", samples, "--idle", "1"],
                                     capture_output=True, text=True, check=True).stdout)
    report("get_state in update",
           f"p50 {figures['p50_ms']:.2f} ms, p99 {figures['p99_ms']:.2f} ms, max "
           f"{figures['max_ms']:.1f} ms over {figures['samples']} answers "
           f"(idle: p99 {idle['p99_ms']:.2f} ms) (goal p99 <= 10 ms)",
           None if args.smoke else figures["p99_ms"] <= 10)


def bench_install_large(args, tools, server, www, scratch):
    size = 4 * GIB
    package = make_package(www, "base-client-4g.zip", size, 2000)
    write_manifest(www, "manifest-4g.json", server, package)
    base = launcher_folder(os.path.join(scratch, "launcher-4g"), server, "manifest-4g.json")
    expected = package_listing(package)
    log("install of the 4 GiB package")
    seconds, rss, downloads = install_launcher(tools, base, scratch, expected)
    per_gib, smallest = event_figures(downloads, size)
    report(f"install {size_text(size)} memory",
           f"launcher peak resident {rss / 1024:.1f} MiB in {seconds:.1f} s, {per_gib:.0f} "
           "events per GiB (goal <= 64 MiB)", rss / 1024 <= 64)
    fresh(base, package)


# ---------------------------------------------------------------- 2: repair check


def bench_repair(args, tools, bench_bin, server, www, scratch):
    size, files = (4 * MIB, 50) if args.smoke else (2 * GIB, 5000)
    base = launcher_folder(os.path.join(scratch, "repair"), server, "manifest-repair.json")
    game = os.path.join(base, "Game")
    log(f"generating a client of {size / MIB:.0f} MiB in {files} files")
    listing = subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), "client", game,
                              "--bytes", str(size), "--files", str(files)],
                             check=True, capture_output=True, text=True).stdout.splitlines()
    entries = []
    for line in listing:
        digest, length, path = line.split("  ", 2)
        entries.append({"path": path, "sha256": digest, "size": int(length),
                        "url": server.url("client/" + path)})
    with open(os.path.join(www, "repair-index.json"), "w") as handle:
        json.dump({"schemaVersion": 1, "gameVersion": "1.0.0", "files": entries}, handle)
    write_manifest(www, "manifest-repair.json", server, repair_index="repair-index.json")
    sums = os.path.join(scratch, "client.sha256")
    with open(sums, "w") as handle:
        for entry in entries:
            handle.write(f"{entry['sha256']}  {entry['path']}\n")

    def ours():
        out = os.path.join(scratch, "repair.out")
        with open(out, "w") as handle:
            seconds, _, status = run_timed(
                [os.path.join(tools, "launcher-invoke"), "--base", base, "repair_game"],
                stdout=handle)
        text = open(out).read()
        if status != 0 or "Reparando" in text:
            sys.exit(f"bench: repair_game did not find the client intact:\n{text[-2000:]}")
        return seconds

    def theirs():
        seconds, _, status = run_timed(["sha256sum", "-c", "--quiet", sums], cwd=game)
        if status != 0:
            sys.exit("bench: sha256sum -c failed")
        return seconds

    digest_floor = os.path.join(bench_bin, "bench-digest-floor")
    runs = 1 if args.smoke else args.runs
    # A warm-up of each side: all read the files from the page cache from here on.
    ours(), theirs(), floor.parallel_digest(run_timed, digest_floor, sums, game)
    mine, yard, floors = [], [], []
    for run in range(runs):
        log(f"repair run {run + 1} of {runs}")
        mine.append(ours())
        yard.append(theirs())
        floors.append(floor.parallel_digest(run_timed, digest_floor, sums, game))
    ratio = median(mine) / median(yard)
    report("repair check",
           f"launcher {median(mine):.2f} s, sha256sum -c {median(yard):.2f} s for {files} files "
           f"of {size_text(size)}, ratio {ratio:.2f} (goal <= 1.05)",
           None if args.smoke else ratio <= 1.05)
    text, met = floor.repair_line(median(mine), median(floors), files)
    report("repair check floor", text, None if args.smoke else met)
    fresh(base)


# ---------------------------------------------------------------- 5: documents


def bench_documents(args, bench_bin):
    program = os.path.join(bench_bin, "bench-json-documents")
    if not os.path.exists(program):
        skip("documents", "bench-json-documents was not built (libbenchmark-dev, "
             "nlohmann-json3-dev)")
        return
    log("reading the manifest and the feed")
    # The repetitions of the launcher's and nlohmann-json's benchmarks are
    # interleaved in random order, as the other figures alternate their runs.
    command = [program, "--benchmark_format=json",
               "--benchmark_min_time=" + ("0.01" if args.smoke else "0.5")]
    if not args.smoke:
        command += [f"--benchmark_repetitions={args.runs}",
                    "--benchmark_enable_random_interleaving=true"]
    answer = subprocess.run(command, capture_output=True, text=True)
    if answer.returncode != 0:
        sys.exit(f"bench: {program} failed: {answer.stderr}")
    output = json.loads(answer.stdout)
    times = {}
    for item in output["benchmarks"]:
        if item.get("error_occurred"):
            sys.exit(f"bench: {item['name']}: {item.get('error_message')}")
        if item.get("run_type") == "aggregate":
            continue  # the median is taken here, of the repetitions alone
        times.setdefault(item["run_name"], []).append(item["real_time"])
    for pair, what in (("ManifestRecord", "manifest record"), ("ManifestValue", "manifest value"),
                       ("FeedValue", "feed value")):
        ours = median(times[f"{pair}_Launcher"])
        theirs = median(times[f"{pair}_Nlohmann"])
        report(what, f"launcher {ours:.1f} ms, nlohmann-json {theirs:.1f} ms, ratio "
               f"{ours / theirs:.2f} (goal <= 1.00)", None if args.smoke else ours <= theirs)


# ---------------------------------------------------------------- 6: start-up


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as handle:
                    fields = handle.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def proportional_kib(pids):
    """The proportional set size of the processes together: a page shared by
    n processes counts 1/n in each, so the libraries the launcher shares with
    its web processes count once, as they take memory once."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as handle:
                for line in handle:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def start_and_wait(command, ready, env, cwd, settle_seconds, output, server_state):
    """Starts a windowed program; gives the seconds until ready() holds and
    the proportional set size of its process tree settle_seconds later. What it
    prints goes to output, shown when it fails with server_state(), what the
    X server was doing then."""
    with open(output, "w") as sink:
        start = time.monotonic()
        process = subprocess.Popen(command, env=env, cwd=cwd, stdout=sink, stderr=sink,
                                   start_new_session=True)
    try:
        while not ready():
            if process.poll() is not None:
                sys.exit(f"bench: {command[0]} ended (status {process.returncode}) before its "
                         f"page was ready (DISPLAY={env.get('DISPLAY')}, {server_state()}):\n"
                         f"{open(output).read()[-2000:]}")
            if time.monotonic() - start > 60:
                sys.exit(f"bench: {command[0]}: no page after 60 s:\n{open(output).read()[-2000:]}")
            time.sleep(0.002)
        seconds = time.monotonic() - start
        time.sleep(settle_seconds)
        pss = proportional_kib(process_tree(process.pid))
    finally:
        # The program and the web processes it started, by their own group
        # (which may be gone with the program).
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        process.wait()
    return seconds, pss


def bench_startup(args, shell_bin, bench_bin, scratch):
    launcher = os.path.join(shell_bin, "skarnhold")
    minimal = os.path.join(bench_bin, "bench-minimal-webview")
    if not (os.path.exists(launcher) and os.path.exists(minimal)):
        skip("start-up", "the windowed launcher or the minimal program was not built")
        return
    if not shutil.which("Xvfb"):
        skip("start-up", "Xvfb is missing")
        return
    # -noreset: between one program and the next the server has no client, and
    # one connecting while it resets cannot open the display.
    read_fd, write_fd = os.pipe()
    xvfb_log = os.path.join(scratch, "xvfb.log")
    with open(xvfb_log, "w") as xvfb_sink:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=[write_fd], stdout=xvfb_sink, stderr=xvfb_sink)
    os.close(write_fd)
    # Xvfb writes its display number once it takes connections; nothing
    # means it ended first.
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(read_fd, 64)
        if not chunk:
            break
        display += chunk
    os.close(read_fd)
    display = display.decode().strip()
    if not display:
        xvfb.wait()
        sys.exit(f"bench: Xvfb ended (status {xvfb.returncode}) without a display:\n"
                 f"{open(xvfb_log).read()[-2000:]}")
    settle_seconds = 0.5 if args.smoke else 2.0

    def server_state():
        if xvfb.poll() is None:
            return "Xvfb running"
        return f"Xvfb ended with status {xvfb.returncode}: {open(xvfb_log).read()[-1000:]}"

    try:
        def environment(home):
            env = dict(os.environ, DISPLAY=f":{display}", HOME=home,
                       XDG_CACHE_HOME=f"{home}/cache", XDG_DATA_HOME=f"{home}/data",
                       XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/run")
            os.makedirs(f"{home}/run", mode=0o700, exist_ok=True)
            return env

        def ours():
            folder = os.path.join(scratch, "startup-launcher")
            fresh(folder)
            os.makedirs(folder)
            shutil.copy2(launcher, os.path.join(folder, "skarnhold"))
            made = [os.path.join(folder, name) for name in
                    ("launcher-config.json", "Game", "temp/downloads", "temp/extract",
                     "Launcher/logs")]
            # The page's first get_state loads the configuration (creating the
            # file) and makes the folder tree: its answer goes out right after.
            return start_and_wait([os.path.join(folder, "skarnhold")],
                                  lambda: all(os.path.exists(p) for p in made),
                                  environment(os.path.join(folder, "home")), "/", settle_seconds,
                                  os.path.join(scratch, "startup-launcher.out"), server_state)

        def theirs():
            folder = os.path.join(scratch, "startup-minimal")
            fresh(folder)
            os.makedirs(folder)
            marker = os.path.join(folder, "ready")
            return start_and_wait([minimal, marker], lambda: os.path.exists(marker),
                                  environment(os.path.join(folder, "home")), "/", settle_seconds,
                                  os.path.join(scratch, "startup-minimal.out"), server_state)

        runs = 1 if args.smoke else args.runs
        if not args.smoke:
            ours(), theirs()
        mine, yard = [], []
        for run in range(runs):
            log(f"start-up run {run + 1} of {runs}")
            mine.append(ours())
            yard.append(theirs())
    finally:
        xvfb.terminate()
        xvfb.wait()
    t_ours, t_theirs = median([m[0] for m in mine]), median([y[0] for y in yard])
    m_ours, m_theirs = median([m[1] for m in mine]) / 1024, median([y[1] for y in yard]) / 1024
    report("start-up time", f"launcher {t_ours * 1000:.0f} ms, minimal web view "
           f"{t_theirs * 1000:.0f} ms, ratio {t_ours / t_theirs:.2f} (goal <= 1.20)",
           None if args.smoke else t_ours / t_theirs <= 1.2)
    report("start-up memory", f"launcher {m_ours:.0f} MiB, minimal web view {m_theirs:.0f} MiB "
           f"(proportional set size, with web processes), ratio {m_ours / m_theirs:.2f} "
           "(goal <= 1.20)",
           None if args.smoke else m_ours / m_theirs <= 1.2)


# ---------------------------------------------------------------- main


def main():
    # Stopped from outside, the server is still stopped and the data removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("--build-dir", default="build-bench")
    parser.add_argument("--runs", type=int, default=5)
    figures = "install,state,installmany,install4g,repair,documents,memory,startup"
    parser.add_argument("--only", default=figures)
    parser.add_argument("--keep-data", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    only = set(args.only.split(","))
    if only - set(figures.split(",")):
        parser.error(f"--only takes some of {figures}")

    build = os.path.abspath(args.build_dir)
    tools = os.path.join(build, "tools")
    bench_bin = os.path.join(build, "bench")
    shell_bin = os.path.join(build, "src", "shell")
    data = os.path.join(build, "bench-data")
    fresh(data)
    www = os.path.join(data, "www")
    scratch = os.path.join(data, "work")
    os.makedirs(www)
    os.makedirs(scratch)
    global TIME_REPORT
    TIME_REPORT = os.path.join(scratch, "time-report")

    usable = len(os.sched_getaffinity(0))
    cores = f"{usable} cores" + (f" of {os.cpu_count()}" if usable != os.cpu_count() else "")
    print(f"# {time.strftime('%Y-%m-%d')}, {cores}, "
          f"{'smoke run' if args.smoke else f'{args.runs} runs each after a warm-up'}", flush=True)
    if args.smoke and "install4g" in only:
        only.discard("install4g")
        skip("install 4 GiB memory", "full runs only")
    server = Server(www, scratch, allow_python=args.smoke)
    try:
        if only & {"install", "state"}:
            base = bench_install(args, tools, bench_bin, server, www, scratch)
            if "state" in only:
                bench_state(args, bench_bin, base)
            fresh(base)
        if "installmany" in only:
            bench_install_many(args, tools, bench_bin, server, www, scratch)
        if "install4g" in only:
            bench_install_large(args, tools, server, www, scratch)
        if "repair" in only:
            bench_repair(args, tools, bench_bin, server, www, scratch)
        if "documents" in only:
            bench_documents(args, bench_bin)
        if "memory" in only:
            memory.run(args, run_timed, report, tools, server, www, scratch)
        if "startup" in only:
            bench_startup(args, shell_bin, bench_bin, scratch)
    finally:
        server.stop()
        if not args.keep_data:
            fresh(data)
    return summary(args.smoke)


def summary(smoke):
    """The closing lines; a full run fails when a goal is not met or a
    figure could not be measured."""
    judged = [met for _, _, met in RESULTS if met is not None]
    if judged:
        print(f"# goals met: {sum(judged)} of {len(judged)}")
    if SKIPPED:
        print(f"# not measured: {', '.join(name for name, _ in SKIPPED)}")
    if smoke:
        return 0
    return 0 if all(judged) and not SKIPPED else 1


if __name__ == "__main__":
    sys.exit(main())
