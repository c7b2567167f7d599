"""A small JSON-RPC client over a language server's pipes, for the protocol tests."""

import json
import os
import queue
import subprocess
import threading


class Server:
    """tarnwick-lint server as a child process; messages from it are read on a thread into a queue."""

    def __init__(self, binary, cwd=None, env=None):
        self.proc = subprocess.Popen([binary, "server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd, env=env)
        self.messages = queue.Queue()
        self.next_id = 1
        self.seen = []  # every message received, in order
        self.stderr = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._errors = threading.Thread(target=self._read_errors, daemon=True)
        self._errors.start()

    def _read(self):
        out = self.proc.stdout
        while True:
            headers = {}
            while True:
                line = out.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.rstrip(b"\r\n")
                if not line:
                    break
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip()
            body = out.read(int(headers[b"content-length"]))
            self.messages.put(json.loads(body))

    def _read_errors(self):
        self.stderr = self.proc.stderr.read()

    def write_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.write_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def request(self, method, params=None):
        """Sends a request and returns its id."""
        request_id = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return request_id

    def receive(self, match, timeout=10):
        """The next message for which match(message) holds; the others read on the way are kept in `seen`."""
        while True:
            message = self.messages.get(timeout=timeout)
            if message is None:
                raise EOFError("the server closed its output")
            self.seen.append(message)
            if match(message):
                return message

    def response(self, request_id, timeout=10):
        return self.receive(lambda m: m.get("id") == request_id and "method" not in m, timeout)

    def call(self, method, params=None, timeout=10):
        return self.response(self.request(method, params), timeout)

    def diagnostics(self, uri, version=None, timeout=10):
        def match(message):
            return (message.get("method") == "textDocument/publishDiagnostics"
                    and message["params"]["uri"] == uri
                    and (version is None or message["params"].get("version") == version))
        return self.receive(match, timeout)["params"]

    def initialize(self, root, encodings=None, options=None, **capabilities):
        general = {"positionEncodings": encodings} if encodings else {}
        params = {"processId": os.getpid(), "rootUri": "file://" + str(root),
                  "capabilities": dict(general=general, **capabilities)}
        if options is not None:
            params["initializationOptions"] = options
        result = self.call("initialize", params)["result"]
        self.notify("initialized", {})
        return result

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "xml", "version": version, "text": text}})

    def finish(self, timeout=10):
        """Shutdown and exit; returns the exit status."""
        self.call("shutdown")
        self.notify("exit")
        return self.wait(timeout)

    def wait(self, timeout=10):
        status = self.proc.wait(timeout)
        self._errors.join(timeout)
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._errors.join(10)
