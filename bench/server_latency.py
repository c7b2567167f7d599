"""tarnwick-lint server on generated models: the time from a didChange to its publishDiagnostics (medians), the
time from didOpen to the first diagnostics, and the server's peak resident memory with the model open.

    server_latency.py BINARY RUNS MODEL...

Prints one line per model: name, bytes, open seconds, median change seconds, peak KiB. The change is a space
added at the end of the text and taken away again, so every version is checked whole; the server's debounce
(300 ms) is part of every change's time, as an editor sees it.
"""

import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "server"))

from lspclient import Server  # noqa: E402


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(binary, runs, model):
    text = model.read_text()
    end_line = text.count("\n")
    uri = "file://" + str(model)
    server = Server(binary, cwd=model.parent)
    try:
        server.initialize(model.parent)
        start = time.perf_counter()
        server.open(uri, text)
        server.diagnostics(uri, 1, timeout=120)
        opened = time.perf_counter() - start
        changes = []
        for version in range(2, runs + 2):
            at = {"line": end_line, "character": 0}
            change = ({"range": {"start": at, "end": at}, "text": " "} if version % 2 == 0 else
                      {"range": {"start": at, "end": {"line": end_line, "character": 1}}, "text": ""})
            start = time.perf_counter()
            server.notify("textDocument/didChange",
                          {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]})
            server.diagnostics(uri, version, timeout=120)
            changes.append(time.perf_counter() - start)
        peak = peak_kib(server.proc.pid)
        server.finish(timeout=60)
    finally:
        server.kill()
    return opened, statistics.median(changes), peak


def main():
    binary, runs = str(pathlib.Path(sys.argv[1]).resolve()), int(sys.argv[2])
    for name in sys.argv[3:]:
        model = pathlib.Path(name).resolve()
        opened, change, peak = measure(binary, runs, model)
        print(f"{model.stem} {model.stat().st_size} {opened:.3f} {change:.3f} {peak}")


if __name__ == "__main__":
    main()
