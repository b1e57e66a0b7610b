"""What the commands that read the server's documents need in memory when the
server answers with the worst it may send: documents at the launcher's bounds
made of the smallest values and entries they can hold. One figure per command,
the peak resident memory of launcher-invoke as /usr/bin/time reports it.

Used by bench/run.py (`--only memory`); kept apart so that the figures it adds
stay one block.
"""
import json
import os
import sys

MIB = 1 << 20
# No command may need more than this, whatever the server answers.
GOAL_MIB = 512
# The largest document the launcher reads (the manifest and the repair index).
DOCUMENT_BYTES = 32 * MIB


def _array_of(first, item, size, closing="]"):
    """first, then ",item" repeated while the text stays within size bytes
    once closing is added; gives (text, number of items)."""
    count = (size - len(first) - len(closing) - len(item)) // (len(item) + 1)
    return first + item + ("," + item) * count + closing, count + 1


def _nested_zeros(depth, size):
    text, _ = _array_of("[" * depth, "0", size, "]" * depth)
    return text


def _write(path, text):
    with open(path, "w") as handle:
        handle.write(text)


def _config(base, server, manifest, feeds):
    os.makedirs(base, exist_ok=True)
    config = {"gameTitle": "Skarnhold", "gameDirName": "Game", "gameExecutable": "vorn.exe",
              "manifestUrl": server.url(manifest),
              "contentUrls": {kind: server.url(feeds[kind]) for kind in
                              ("news", "events", "bosses")},
              "requestTimeoutMs": 600000}
    _write(os.path.join(base, "launcher-config.json"), json.dumps(config, indent=2))


def _manifest(patches="[]", repair_index=None):
    base = ('{"version":"1.0.0","url":"","sha256":"","size":null,"extractTo":null,'
            '"notes":null}')
    index = f'{{"url":{json.dumps(repair_index)},"sha256":null}}' if repair_index else "null"
    return (f'{{"schemaVersion":1,"gameVersion":"1.0.0","minimumLauncherVersion":null,'
            f'"baseClient":{base},"patches":{patches},"repairIndex":{index}}}')


def _peak(run_timed, tools, base, scratch, command, expect):
    """Runs one command; gives its peak resident memory in MiB after checking
    that its output holds expect (the command got as far as it should)."""
    out = os.path.join(scratch, "memory.out")
    with open(out, "w") as handle:
        _, peak_kib, _ = run_timed(
            [os.path.join(tools, "launcher-invoke"), "--base", base, command], stdout=handle)
    text = open(out).read()
    if expect not in text:
        sys.exit(f"bench: {command} did not answer as expected ({expect}):\n{text[-2000:]}")
    return peak_kib / 1024


def run(args, run_timed, report, tools, server, www, scratch):
    size = MIB if args.smoke else DOCUMENT_BYTES
    folder = os.path.join(www, "memory")
    os.makedirs(folder, exist_ok=True)
    judged = (lambda peak: None) if args.smoke else (lambda peak: peak <= GOAL_MIB)
    size_text = f"{size // MIB} MiB"

    # Three feeds at once: flat, nested 120 levels around its zeros, flat.
    feeds = {"news": "memory/news.json", "events": "memory/events.json",
             "bosses": "memory/bosses.json"}
    _write(os.path.join(www, feeds["news"]), _nested_zeros(1, size))
    _write(os.path.join(www, feeds["events"]), _nested_zeros(120, size))
    _write(os.path.join(www, feeds["bosses"]), _nested_zeros(1, size))
    base = os.path.join(scratch, "memory-feeds")
    _config(base, server, "memory/none.json", feeds)
    peak = _peak(run_timed, tools, base, scratch, "get_content", "reply 0 ok")
    report("feeds memory", f"get_content peak resident {peak:.1f} MiB, three {size_text} feeds "
           f"(flat, nested 120 deep, flat) (goal <= {GOAL_MIB} MiB)", judged(peak))

    # A repair index of the shortest entries the reader takes; the repair then
    # refuses the empty path, once the whole index has been read.
    index, entries = _array_of('{"schemaVersion":1,"gameVersion":"1.0.0","files":[',
                               '["","",0,""]', size, "]}")
    _write(os.path.join(folder, "repair-index.json"), index)
    _write(os.path.join(folder, "manifest-repair.json"),
           _manifest(repair_index=server.url("memory/repair-index.json")))
    base = os.path.join(scratch, "memory-repair")
    _config(base, server, "memory/manifest-repair.json", feeds)
    peak = _peak(run_timed, tools, base, scratch, "repair_game",
                 "Caminho invalido no indice de reparo: ")
    report("repair index memory", f"repair_game peak resident {peak:.1f} MiB, {size_text} index "
           f"of {entries} entries (goal <= {GOAL_MIB} MiB)", judged(peak))

    # A manifest of the shortest patches the reader takes, none newer than the
    # installed client (there is one, without a version record: version 0.0.0).
    patches, count = _array_of("[", '["","","",0,"",""]', size - len(_manifest()))
    _write(os.path.join(folder, "manifest-update.json"), _manifest(patches=patches))
    base = os.path.join(scratch, "memory-update")
    _config(base, server, "memory/manifest-update.json", feeds)
    os.makedirs(os.path.join(base, "Game"), exist_ok=True)
    _write(os.path.join(base, "Game", "vorn.exe"), "client")
    peak = _peak(run_timed, tools, base, scratch, "update_game", "reply 0 ok")
    report("manifest memory", f"update_game peak resident {peak:.1f} MiB, {size_text} manifest "
           f"of {count} patches (goal <= {GOAL_MIB} MiB)", judged(peak))
