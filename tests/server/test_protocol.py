"""tarnwick-lint server over its pipes: what client libraries hide from the editor tests."""

import json
import resource
import subprocess
import time

import pytest

MATH = 'xmlns="http://www.w3.org/1998/Math/MathML"'
BAD_CN = "<math %s>\n  <apply><eq/><ci>x</ci><cn>1,5</cn></apply>\n</math>\n" % MATH
GOOD = "<math %s>\n  <apply><eq/><ci>x</ci><cn>1.5</cn></apply>\n</math>\n" % MATH


def uri_of(path):
    return "file://" + str(path)


def offset(text, position, encoding):
    """The index in `text` of an editor's position."""
    lines = text.splitlines(keepends=True)
    start = sum(len(line) for line in lines[:position["line"]])
    line = lines[position["line"]] if position["line"] < len(lines) else ""
    units = 0
    for i, char in enumerate(line):
        if units >= position["character"]:
            return start + i
        units += len(char.encode("utf-16-le" if encoding == "utf-16" else "utf-8")) // (2 if encoding == "utf-16" else 1)
    return start + len(line)


def apply_edits(text, edits, encoding="utf-16"):
    for edit in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]),
                       reverse=True):
        begin = offset(text, edit["range"]["start"], encoding)
        end = offset(text, edit["range"]["end"], encoding)
        text = text[:begin] + edit["newText"] + text[end:]
    return text


def command_line(binary, path, *options):
    """The command line's findings for a file: (line, column, rule)."""
    run = subprocess.run([binary, "--format", "json", *options, str(path)], capture_output=True, text=True,
                         cwd=path.parent)
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    return [(row["line"], row["column"], row["rule"]) for row in rows if "rule" in row]


def marks(diagnostics):
    return [(d["range"]["start"]["line"] + 1, d["range"]["start"]["character"] + 1, d["code"])
            for d in diagnostics["diagnostics"]]


class TestInitialize:
    @pytest.mark.parametrize("offered, chosen", [
        (None, "utf-16"),
        (["utf-16"], "utf-16"),
        (["utf-16", "utf-8"], "utf-8"),
        (["utf-32"], "utf-16"),
    ], ids=["none-offered", "utf-16-offered", "both-offered", "only-unknown-offered"])
    def test_position_encoding(self, start, tmp_path, offered, chosen):
        result = start().initialize(tmp_path, encodings=offered)
        assert result["capabilities"]["positionEncoding"] == chosen

    def test_capabilities_and_server_info(self, start, tmp_path):
        result = start().initialize(tmp_path)
        assert result["serverInfo"]["name"] == "tarnwick-lint"
        capabilities = result["capabilities"]
        assert capabilities["textDocumentSync"]["openClose"] is True
        assert capabilities["textDocumentSync"]["change"] == 2  # incremental
        assert "save" in capabilities["textDocumentSync"]
        assert capabilities["hoverProvider"] is True
        assert capabilities["codeActionProvider"]["codeActionKinds"] == ["quickfix"]


class TestDiagnostics:
    def test_same_findings_as_the_command_line(self, server, binary, tmp_path):
        path = tmp_path / "model.xml"
        text = ("<math %s>\n <apply><eq/><ci>x</ci><cn>1,5</cn></apply>\n"
                " <apply><eq/><ci>y</ci><apply><divide/><ci>a</ci></apply></apply>\n"
                " <apply><eq/><ci>z</ci><apply><arccot/><ci>a</ci></apply></apply>\n</math>\n" % MATH)
        path.write_text(text)
        server.open(uri_of(path), text, version=7)
        published = server.diagnostics(uri_of(path))
        assert published["version"] == 7
        expected = command_line(binary, path)
        assert len(expected) == 3
        assert marks(published) == expected
        first = published["diagnostics"][0]
        assert first["source"] == "tarnwick-lint" and first["severity"] == 1
        assert first["message"] == "Invalid number in cn argument"
        # From the cn's '<' to the end of its start tag, and the equation as related information.
        assert first["range"] == {"start": {"line": 1, "character": 23}, "end": {"line": 1, "character": 27}}
        assert first["relatedInformation"][0]["location"]["range"]["start"] == {"line": 1, "character": 1}

    @pytest.mark.parametrize("encoding, character", [("utf-16", 39), ("utf-8", 49)])
    def test_columns_after_non_bmp_characters(self, start, tmp_path, encoding, character):
        # Five mathematical italic letters (two UTF-16 units, four UTF-8 bytes each) before the cn on its line.
        text = ('<math %s>\n<apply><eq/><ci>x</ci><!--\U0001D465\U0001D465\U0001D465\U0001D465\U0001D465-->'
                '<cn>1,5</cn></apply>\n</math>\n' % MATH)
        server = start()
        server.initialize(tmp_path, encodings=[encoding])
        server.open(uri_of(tmp_path / "a.xml"), text)
        (diagnostic,) = server.diagnostics(uri_of(tmp_path / "a.xml"))["diagnostics"]
        assert diagnostic["range"]["start"] == {"line": 1, "character": character}
        assert diagnostic["range"]["end"] == {"line": 1, "character": character + 4}
        begin = offset(text, diagnostic["range"]["start"], encoding)
        assert text[begin:offset(text, diagnostic["range"]["end"], encoding)] == "<cn>"

    @pytest.mark.parametrize("end", ["\n", "\r\n", "\r"], ids=["lf", "crlf", "cr"])
    def test_line_ends(self, server, tmp_path, end):
        server.open(uri_of(tmp_path / "a.xml"), BAD_CN.replace("\n", end))
        (diagnostic,) = server.diagnostics(uri_of(tmp_path / "a.xml"))["diagnostics"]
        assert diagnostic["range"]["start"] == {"line": 1, "character": 24}

    def test_parse_error_marks_a_token(self, server, tmp_path):
        text = "<math %s>\n  <apply><eq/>\n</math>\n" % MATH
        server.open(uri_of(tmp_path / "a.xml"), text)
        (diagnostic,) = server.diagnostics(uri_of(tmp_path / "a.xml"))["diagnostics"]
        assert diagnostic["code"] == "xml-fatal"
        start, end = diagnostic["range"]["start"], diagnostic["range"]["end"]
        assert start["line"] == end["line"] and end["character"] > start["character"]

    def test_the_editors_text_not_the_file(self, server, tmp_path):
        path = tmp_path / "a.xml"
        path.write_text(GOOD)
        server.open(uri_of(path), BAD_CN)
        assert marks(server.diagnostics(uri_of(path))) == [(2, 25, "cn-token")]

    def test_close_clears(self, server, tmp_path):
        server.open(uri_of(tmp_path / "a.xml"), BAD_CN)
        assert server.diagnostics(uri_of(tmp_path / "a.xml"))["diagnostics"]
        server.notify("textDocument/didClose", {"textDocument": {"uri": uri_of(tmp_path / "a.xml")}})
        assert server.diagnostics(uri_of(tmp_path / "a.xml"))["diagnostics"] == []

    def test_untitled_takes_the_workspace_settings(self, start, tmp_path):
        (tmp_path / "tarnwick-lint.toml").write_text('ignore = ["cn-token"]\n')
        server = start()
        server.initialize(tmp_path)
        server.open("untitled:Untitled-1", BAD_CN + "<bad")
        assert [d["code"] for d in server.diagnostics("untitled:Untitled-1")["diagnostics"]] == ["xml-fatal"]


class TestEdits:
    @pytest.mark.parametrize("encoding", ["utf-16", "utf-8"])
    def test_ranged_edits_in_the_negotiated_encoding(self, start, tmp_path, encoding):
        text = '<math %s>\n<!-- \U0001D465\U0001D465 --><apply><eq/><ci>x</ci><cn>1.5</cn></apply>\n</math>\n' % MATH
        server = start()
        server.initialize(tmp_path, encodings=[encoding])
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, text)
        assert server.diagnostics(uri, 1)["diagnostics"] == []
        # "1.5" becomes "1,5": the full stop's place counted in the negotiated units.
        dot = text.index("1.5") + 1
        line_start = text.rindex("\n", 0, dot) + 1
        units = len(text[line_start:dot].encode("utf-16-le" if encoding == "utf-16" else "utf-8"))
        character = units // 2 if encoding == "utf-16" else units
        server.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 2},
            "contentChanges": [{"range": {"start": {"line": 1, "character": character},
                                          "end": {"line": 1, "character": character + 1}}, "text": ","}]})
        published = server.diagnostics(uri, 2)
        assert [d["code"] for d in published["diagnostics"]] == ["cn-token"]
        # A whole-text change after it.
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 3},
                                                 "contentChanges": [{"text": GOOD}]})
        assert server.diagnostics(uri, 3)["diagnostics"] == []

    def test_thirty_quick_changes_end_on_the_last_version(self, server, tmp_path):
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, GOOD)
        server.diagnostics(uri, 1)
        for version in range(2, 32):
            # Odd versions are broken, even ones not; the last (31) is broken.
            server.notify("textDocument/didChange", {
                "textDocument": {"uri": uri, "version": version},
                "contentChanges": [{"text": BAD_CN if version % 2 else GOOD}]})
        last = server.diagnostics(uri, 31)
        assert [d["code"] for d in last["diagnostics"]] == ["cn-token"]
        published = [m["params"]["version"] for m in server.seen
                     if m.get("method") == "textDocument/publishDiagnostics"]
        assert published == sorted(published)
        # Debounced: far fewer checks than changes.
        assert len(published) < 10
        # Nothing arrives afterwards.
        published_at = len(server.seen)
        server.call("shutdown")
        assert not any(m.get("method") == "textDocument/publishDiagnostics" for m in server.seen[published_at:])


class TestQuickFixes:
    def fixes(self, server, uri, diagnostic):
        return server.call("textDocument/codeAction", {
            "textDocument": {"uri": uri}, "range": diagnostic["range"],
            "context": {"diagnostics": [diagnostic]}})["result"]

    def recheck(self, server, uri, text, version):
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                 "contentChanges": [{"text": text}]})
        return [d["code"] for d in server.diagnostics(uri, version)["diagnostics"]]

    @pytest.mark.parametrize("text", [
        BAD_CN,  # the cn in the middle of a line
        "<math %s>\n  <apply>\n    <eq/><ci>x</ci>\n    <cn>1,5</cn>\n  </apply>\n</math>\n" % MATH,  # on its own line
        '<?xml version="1.0"?>\n' + BAD_CN,
    ], ids=["mid-line", "own-line", "declaration"])
    def test_each_fix_leaves_a_valid_suppression(self, server, tmp_path, text):
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, text)
        (diagnostic,) = server.diagnostics(uri)["diagnostics"]
        fixes = self.fixes(server, uri, diagnostic)
        assert [f["title"] for f in fixes] == ["Suppress cn-token on this element", "Suppress cn-token in this file"]
        for version, fix in enumerate(fixes, start=2):
            assert fix["kind"] == "quickfix"
            fixed = apply_edits(text, fix["edit"]["changes"][uri])
            assert self.recheck(server, uri, fixed, version) == [], fixed
        element = apply_edits(text, fixes[0]["edit"]["changes"][uri])
        comment_line = next(line for line in element.splitlines() if "tarnwick-lint: ignore" in line)
        cn_line = next(line for line in element.splitlines() if "<cn>" in line)
        assert comment_line.strip().startswith("<!--")
        assert len(comment_line) - len(comment_line.lstrip()) == len(cn_line) - len(cn_line.lstrip())

    def test_adds_the_rule_to_a_standing_suppression(self, server, tmp_path):
        uri = uri_of(tmp_path / "a.xml")
        text = ("<math %s>\n  <apply><eq/><ci>x</ci>\n  <!-- tarnwick-lint: ignore operator-arity because old -->\n"
                "  <cn>1,5</cn></apply>\n</math>\n" % MATH)
        server.open(uri, text)
        diagnostics = server.diagnostics(uri)["diagnostics"]
        cn = next(d for d in diagnostics if d["code"] == "cn-token")
        fixed = apply_edits(text, self.fixes(server, uri, cn)[0]["edit"]["changes"][uri])
        assert "ignore operator-arity, cn-token because old" in fixed
        assert self.recheck(server, uri, fixed, 2) == ["suppression-unused"]

    def test_none_for_a_parse_error(self, server, tmp_path):
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, "<math %s><apply>" % MATH)
        (diagnostic,) = server.diagnostics(uri)["diagnostics"]
        assert self.fixes(server, uri, diagnostic) == []


class TestHover:
    def test_rule_on_a_diagnostic(self, server, tmp_path):
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, BAD_CN)
        (diagnostic,) = server.diagnostics(uri)["diagnostics"]
        hover = server.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                   "position": diagnostic["range"]["start"]})["result"]
        assert hover["contents"]["kind"] == "markdown"
        value = hover["contents"]["value"]
        assert value.startswith("**cn-token** (error)")
        assert "Profiles: core, cellml" in value
        nothing = server.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                     "position": {"line": 0, "character": 0}})
        assert nothing["result"] is None

    def test_units_of_any_expression_in_a_cellml_model(self, server, tmp_path):
        uri = uri_of(tmp_path / "m.cellml")
        text = ('<model xmlns="http://www.cellml.org/cellml/1.0#" name="m">\n'
                ' <units name="millivolt"><unit prefix="milli" units="volt"/></units>\n'
                ' <units name="millisecond"><unit prefix="milli" units="second"/></units>\n'
                ' <component name="c">\n'
                '  <variable name="V" units="millivolt"/>\n'
                '  <variable name="t" units="millisecond"/>\n'
                '  <math %s>\n'
                '   <apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply>\n'
                '    <apply><divide/><ci>V</ci><ci>t</ci></apply></apply>\n'
                '  </math>\n'
                ' </component>\n'
                '</model>\n') % MATH
        server.open(uri, text)
        assert server.diagnostics(uri)["diagnostics"] == []
        lines = text.splitlines()

        def hover(line, needle):
            position = {"line": line, "character": lines[line].index(needle) + 1}
            result = server.call("textDocument/hover", {"textDocument": {"uri": uri}, "position": position})["result"]
            return result["contents"]["value"]

        assert "millivolt (m^2.kg.s^-3.A^-1 x 1e-3)" in hover(7, "<ci>V")
        # Inside the apply but on none of its operands: the quotient's own units.
        quotient = hover(8, "<apply><divide")
        assert "m^2.kg.s^-4.A^-1" in quotient and "millivolt" not in quotient


class TestSettings:
    def test_initialization_options_by_the_command_lines_names(self, start, tmp_path):
        server = start()
        server.initialize(tmp_path, options={"severity": ["cn-token=warning"], "ignore": "operator-"})
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, BAD_CN)
        assert [d["severity"] for d in server.diagnostics(uri)["diagnostics"]] == [2]

    def test_configuration_overrides_the_file_and_a_bad_one_is_logged(self, start, tmp_path):
        (tmp_path / "tarnwick-lint.toml").write_text('ignore = ["cn-token"]\n')
        server = start()
        server.initialize(tmp_path)
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, BAD_CN)
        assert server.diagnostics(uri, 1)["diagnostics"] == []
        server.notify("workspace/didChangeConfiguration", {"settings": {"tarnwick-lint": {"select": ["cn-"]}}})
        assert [d["code"] for d in server.diagnostics(uri)["diagnostics"]] == ["cn-token"]
        server.notify("workspace/didChangeConfiguration", {"settings": {"profile": "nonsense"}})
        log = server.receive(lambda m: m.get("method") == "window/logMessage")
        assert "profile" in log["params"]["message"] and log["params"]["type"] == 1

    @pytest.mark.parametrize("where", ["workspace", "folder"])
    def test_an_unusable_configuration_is_shown_on_the_document(self, start, tmp_path, where):
        folder = tmp_path / "sub" if where == "folder" else tmp_path
        folder.mkdir(exist_ok=True)
        (folder / "tarnwick-lint.toml").write_text("select = [\"no-such-rule\"]\n")
        server = start()
        server.initialize(tmp_path)
        uri = uri_of(folder / "a.xml")
        server.open(uri, BAD_CN)
        (diagnostic,) = server.diagnostics(uri)["diagnostics"]
        assert "no-such-rule" in diagnostic["message"] and "code" not in diagnostic

    def test_a_changed_configuration_file_rechecks(self, start, tmp_path):
        server = start()
        server.initialize(tmp_path, workspace={"didChangeWatchedFiles": {"dynamicRegistration": True}})
        registration = server.receive(lambda m: m.get("method") == "client/registerCapability")
        server.send({"jsonrpc": "2.0", "id": registration["id"], "result": None})
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, BAD_CN)
        assert server.diagnostics(uri)["diagnostics"]
        (tmp_path / "tarnwick-lint.toml").write_text('ignore = ["cn-token"]\n')
        server.notify("workspace/didChangeWatchedFiles",
                      {"changes": [{"uri": uri_of(tmp_path / "tarnwick-lint.toml"), "type": 1}]})
        assert server.diagnostics(uri)["diagnostics"] == []


def error_of(server, request_id):
    return server.response(request_id)["error"]["code"]


class TestProtocolFaults:
    def test_request_before_initialize(self, start):
        server = start()
        assert error_of(server, server.request("textDocument/hover", {})) == -32002
        assert "result" in server.call("initialize", {"capabilities": {}})

    @pytest.mark.parametrize("body, code", [
        (b"{not json", -32700),
        (b'{"jsonrpc": "2.0", "id": 1, "method": "initialize"', -32700),
        (b"[1, 2]", -32600),
        (b'{"jsonrpc": "1.0", "id": 5, "method": "shutdown"}', -32600),
        (b'{"jsonrpc": "2.0", "id": 5}', -32600),
        (b'{"jsonrpc": "2.0", "id": 5, "method": 3}', -32600),
    ], ids=["not-json", "cut-json", "array", "wrong-version", "no-method", "method-not-string"])
    def test_malformed_messages(self, server, body, code):
        server.write_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        answer = server.receive(lambda m: "error" in m)
        assert answer["error"]["code"] == code
        assert "result" in server.call("shutdown")  # still serving

    @pytest.mark.parametrize("method, params, code", [
        ("no/such/method", {}, -32601),
        ("textDocument/hover", {"textDocument": {"uri": "file:///a.xml"}}, -32602),
        ("textDocument/hover", {"textDocument": {"uri": 3}, "position": {"line": 0, "character": 0}}, -32602),
        ("textDocument/codeAction", {"textDocument": {"uri": "file:///a.xml"},
                                     "range": {"start": {"line": -1, "character": 0}}}, -32602),
        ("initialize", {"capabilities": {}}, -32600),
    ], ids=["unknown", "no-position", "uri-not-string", "negative-line", "second-initialize"])
    def test_error_codes(self, server, method, params, code):
        assert error_of(server, server.request(method, params)) == code

    def test_notifications_are_never_answered(self, server):
        server.notify("no/such/notification", {})
        server.notify("textDocument/didChange", {"bad": 1})
        server.notify("$/cancelRequest", {"id": 999})
        request_id = server.request("shutdown")
        answer = server.receive(lambda m: "id" in m)
        assert answer["id"] == request_id

    def test_cancel_a_waiting_request(self, server, tmp_path):
        uri = uri_of(tmp_path / "a.xml")
        server.open(uri, BAD_CN)
        server.diagnostics(uri, 1)
        # The change is debounced: a hover on its version waits for its check, and is cancelled meanwhile.
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                                 "contentChanges": [{"text": GOOD}]})
        request_id = server.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                           "position": {"line": 1, "character": 24}})
        server.notify("$/cancelRequest", {"id": request_id})
        assert error_of(server, request_id) == -32800
        server.diagnostics(uri, 2)

    @pytest.mark.parametrize("shutdown, status", [(True, 0), (False, 1)])
    def test_exit_status(self, server, shutdown, status):
        if shutdown:
            server.call("shutdown")
        server.notify("exit")
        assert server.wait() == status

    def test_requests_after_shutdown_are_refused(self, server):
        server.call("shutdown")
        assert error_of(server, server.request("textDocument/hover", {})) == -32600

    def test_end_of_input_ends_the_server(self, server):
        server.proc.stdin.close()
        assert server.wait() == 1

    @pytest.mark.parametrize("headers", [
        b"Content-Length: twelve\r\n\r\n",
        b"Content-Type: application/json\r\n\r\n",
        b"no colon here\r\n\r\n",
        b"Content-Length: -4\r\n\r\n",
    ], ids=["length-not-number", "no-length", "no-colon", "negative"])
    def test_malformed_headers_are_logged_and_passed_over(self, server, headers):
        server.write_raw(headers)
        assert "result" in server.call("shutdown")
        server.notify("exit")
        assert server.wait() == 0
        assert b"passed over" in server.stderr

    @pytest.mark.parametrize("length", [64 * 1024 * 1024 + 1, 2 ** 62, 10 ** 19 - 1])
    def test_huge_content_length(self, server, length):
        server.write_raw(b"Content-Length: %d\r\n\r\n{}" % length)
        assert server.wait() == 1
        assert b"more than the limit" in server.stderr
        # It allocated nothing near the announced size.
        assert resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss < 256 * 1024

    def test_endless_headers(self, server):
        server.write_raw(b"X-Padding: " + b"a" * 20000)
        assert server.wait() == 1
        assert b"headers longer than" in server.stderr


def test_a_large_model_is_checked_soon_after_opening(server, tmp_path):
    # About 2 MB: a check well under a second, so a newer version is not held back for long.
    equation = "  <apply><eq/><ci>x</ci><apply><plus/><ci>a</ci><cn>1</cn></apply></apply>\n"
    text = "<math %s>\n%s  <apply><eq/><ci>x</ci><cn>1,5</cn></apply>\n</math>\n" % (MATH, equation * 28000)
    uri = uri_of(tmp_path / "big.xml")
    server.open(uri, text)
    published = server.diagnostics(uri, timeout=30)
    assert marks(published) == [(28002, 25, "cn-token")]


class TestHostileDocuments:
    """The editor's text meets the command line's offline and confinement rules, with the file's folder as its own."""

    def check(self, server, path, text):
        server.open(uri_of(path), text)
        return server.diagnostics(uri_of(path))["diagnostics"]

    def test_a_dtd_beside_the_file_is_read(self, server, tmp_path):
        (tmp_path / "sub").mkdir()
        (tmp_path / "sub" / "m.dtd").write_text(
            '<!ELEMENT math ANY><!ATTLIST math xmlns CDATA #IMPLIED><!ELEMENT apply ANY><!ELEMENT eq EMPTY>'
            '<!ELEMENT ci (#PCDATA)><!ELEMENT cn (#PCDATA)><!ENTITY bad "<cn>1,5</cn>">')
        text = ('<!DOCTYPE math SYSTEM "m.dtd">\n<math %s>\n<apply><eq/><ci>x</ci>&bad;</apply>\n</math>\n' % MATH)
        assert [d["code"] for d in self.check(server, tmp_path / "sub" / "a.xml", text)] == ["cn-token"]

    def test_a_dtd_outside_the_folder_is_refused(self, server, tmp_path):
        (tmp_path / "sub").mkdir()
        (tmp_path / "secret.dtd").write_text('<!ENTITY x "secret">')
        text = '<!DOCTYPE math SYSTEM "../secret.dtd">\n<math %s/>\n' % MATH
        diagnostics = self.check(server, tmp_path / "sub" / "a.xml", text)
        assert any("outside the directory" in d["message"] for d in diagnostics), diagnostics

    def test_no_network(self, server, tmp_path):
        import socket
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(0.5)
        port = listener.getsockname()[1]
        text = '<!DOCTYPE math SYSTEM "http://127.0.0.1:%d/m.dtd">\n<math %s/>\n' % (port, MATH)
        diagnostics = self.check(server, tmp_path / "a.xml", text)
        assert any("needs the network" in d["message"] for d in diagnostics), diagnostics
        with pytest.raises(socket.timeout):
            listener.accept()
        listener.close()
