"""The Python package against the programs it stands beside: same findings, same verdicts."""

import ctypes
import gzip
import json
import os
import pickle
import socket
import subprocess
import sys
import threading
from dataclasses import FrozenInstanceError
from pathlib import Path

import pytest

import tarnwick

BUILD = Path(os.environ.get("TARNWICK_BUILD_DIR", "build")).resolve()
SOURCE = Path(os.environ.get("TARNWICK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CORPUS = SOURCE.parent / "shared" / "corpus"
LINT = BUILD / "tarnwick-lint"
TARNWICK = BUILD / "tarnwick"

MATH = 'xmlns="http://www.w3.org/1998/Math/MathML"'
BROKEN = f"<math {MATH}><apply><eq/><cn>1x</cn><ci>a</ci></apply></math>"


def cli_json(*args, cwd):
    run = subprocess.run([LINT, "--format", "json", *args], cwd=cwd, capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
    assert "summary" in lines[-1]
    return lines[:-1]


@pytest.fixture(scope="module")
def corpus():
    if not CORPUS.is_dir():
        pytest.skip(f"no corpus at {CORPUS}")
    return CORPUS


@pytest.mark.parametrize(
    "options, flags",
    [
        ({}, []),
        ({"profile": "core", "jobs": 1}, ["--profile", "core", "-j", "1"]),
        ({"profile": "sbml"}, ["--profile", "sbml"]),
        (
            {"select": ["cn-", "xml-"], "severity": {"cn-notation": "info"}, "include": ["*.cellml"]},
            ["--select", "cn-,xml-", "--severity", "cn-notation=info", "--include", "*.cellml"],
        ),
        ({"ignore": "value-kind", "isolated": True}, ["--ignore", "value-kind", "--isolated"]),
    ],
)
def test_findings_equal_the_command_lines_json(corpus, monkeypatch, options, flags):
    monkeypatch.chdir(corpus.parent)
    paths = ["corpus", "corpus/no-such-model.cellml"]
    expected = cli_json(*flags, *paths, cwd=corpus.parent)
    findings = tarnwick.lint(paths, **options)
    assert [finding.to_dict() for finding in findings] == expected
    assert any(finding.rule == "io-error" for finding in findings)


def test_text_line_and_json_of_a_finding_match_the_command_line(tmp_path, monkeypatch):
    (tmp_path / "model.xml").write_text(BROKEN)
    monkeypatch.chdir(tmp_path)
    [finding] = tarnwick.lint("model.xml")
    text = subprocess.run([LINT, "--color", "never", "model.xml"], capture_output=True, check=False).stdout.decode()
    assert text.splitlines()[0] == str(finding)
    assert str(finding) == "model.xml:1:62: error: Invalid number in cn argument [cn-token]"
    assert json.dumps(finding.to_dict()) == json.dumps(cli_json("model.xml", cwd=tmp_path)[0])
    # Control characters are escaped as the text format escapes them, so that str() cannot steer a terminal.
    [missing] = tarnwick.lint("gone\x1b[31m.xml")
    text = subprocess.run([LINT, "--color", "never", "gone\x1b[31m.xml"], capture_output=True, check=False)
    assert str(missing) == text.stdout.decode().splitlines()[0] and "\x1b" not in str(missing)


def test_suppressed_and_baselined_findings_come_back_only_when_asked(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    Path("held.xml").write_text(BROKEN)
    Path("inline.xml").write_text(
        f"<math {MATH}><!-- tarnwick-lint: ignore cn-token because kept as printed -->"
        "<apply><eq/><cn>1x</cn><ci>a</ci></apply></math>"
    )
    assert [f.rule for f in tarnwick.lint(["held.xml", "inline.xml"], write_baseline="baseline.json")] == []
    assert Path("baseline.json").is_file()
    Path("new.xml").write_text(BROKEN)
    assert [f.file for f in tarnwick.lint(".", baseline="baseline.json")] == ["./new.xml"]
    shown = tarnwick.lint(".", baseline="baseline.json", show_suppressed=True)
    assert [(f.file, f.suppressed, f.justification) for f in shown] == [
        ("./held.xml", "baseline", None),
        ("./inline.xml", "inline", "kept as printed"),
        ("./new.xml", None, None),
    ]
    assert [f.to_dict() for f in shown] == cli_json(".", "--baseline", "baseline.json", "--show-suppressed", cwd=".")


def test_lint_text_takes_str_as_text_and_bytes_as_encoded(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    latin1 = f'<?xml version="1.0" encoding="ISO-8859-1"?><math {MATH}><apply><eq/><cn>1é</cn><ci>a</ci></apply></math>'
    from_text = tarnwick.lint_text(latin1, name="model.xml")
    from_bytes = tarnwick.lint_text(latin1.encode("latin-1"), name="model.xml")
    assert from_text == from_bytes
    assert [(f.file, f.rule, f.path) for f in from_text] == [("model.xml", "cn-token", "/math[1]/apply[1]/cn[1]")]
    # The same document through standard input gives the same findings.
    stdin = subprocess.run(
        [LINT, "--format", "json", "-"], input=latin1.encode("latin-1"), capture_output=True, check=False
    )
    expected = json.loads(stdin.stdout.decode().splitlines()[0])
    assert {**from_bytes[0].to_dict(), "file": "<stdin>", "equation": None} == {**expected, "equation": None}
    assert tarnwick.lint_text(b"<math", name="cut.xml")[0].rule == "xml-fatal"
    assert tarnwick.lint_text("")[0].file == "<string>"


def test_names_that_are_not_utf8_work_as_on_the_command_line(tmp_path, monkeypatch):
    folder = os.fsencode(tmp_path) + b"/bad\xff"
    os.mkdir(folder)
    with open(folder + b"/model\xfe.xml", "w") as model:
        model.write(BROKEN)
    with open(folder + b"/tarnwick-lint.toml", "w") as config:
        config.write('[severity]\ncn-token = "info"\n')
    monkeypatch.chdir(folder)
    [finding] = tarnwick.lint(os.fsdecode(b"model\xfe.xml"), config=os.fsdecode(folder + b"/tarnwick-lint.toml"))
    expected = subprocess.run([LINT, "--format", "json", b"model\xfe.xml"], capture_output=True, check=False)
    assert finding.to_dict() == json.loads(expected.stdout.decode().splitlines()[0])
    assert finding.file == "model\ufffd.xml" and finding.severity == "info"


def test_findings_are_values(tmp_path):
    (tmp_path / "model.xml").write_text(BROKEN)
    findings = tarnwick.lint(tmp_path)
    copy = pickle.loads(pickle.dumps(findings))
    assert copy == findings and hash(copy[0]) == hash(findings[0]) and len({*findings, *copy}) == 1
    with pytest.raises(FrozenInstanceError):
        findings[0].line = 2
    assert findings[0].equation == (str(tmp_path / "model.xml"), 1, 50)
    assert "Finding(file=" in repr(findings[0])


def test_severity_is_a_string_that_orders_by_weight():
    error, warning, info = tarnwick.Severity.ERROR, tarnwick.Severity.WARNING, tarnwick.Severity.INFO
    assert error == "error" and f"{warning}" == "warning" and str(info) == "info"
    assert info < warning < error and error >= "warning" and not error < "info"
    assert sorted(["error", "info", "warning"], key=tarnwick.Severity) == ["info", "warning", "error"]
    assert {"error": 1}[error] == 1
    assert json.dumps({"severity": error}) == '{"severity": "error"}'
    with pytest.raises(TypeError):
        error < "fatal"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: tarnwick.lint(5), TypeError),
        (lambda: tarnwick.lint(b"model.xml"), TypeError),
        (lambda: tarnwick.lint(".", jobs="2"), TypeError),
        (lambda: tarnwick.lint(".", select=5), TypeError),
        (lambda: tarnwick.lint(".", severity=["cn-token=info"]), TypeError),
        (lambda: tarnwick.lint(".", unknown=True), TypeError),
        (lambda: tarnwick.lint_text(5), TypeError),
        (lambda: tarnwick.check(None), TypeError),
        (lambda: tarnwick.lint(".", jobs=0), ValueError),
        (lambda: tarnwick.lint(".", select=["no-such-rule"]), ValueError),
        (lambda: tarnwick.lint(".", ignore="xml-fatal"), ValueError),
        (lambda: tarnwick.lint(".", profile="cellml3"), ValueError),
        (lambda: tarnwick.lint(".", severity={"cn-token": "fatal"}), ValueError),
        (lambda: tarnwick.lint(".", config="c.toml", isolated=True), ValueError),
        (lambda: tarnwick.lint(".", baseline="no-such-baseline.json"), ValueError),
        (lambda: tarnwick.lint(".", config="no-such-config.toml"), ValueError),
        (lambda: tarnwick.lint([]), ValueError),
        (lambda: tarnwick.lint("-"), ValueError),
        (lambda: tarnwick.lint("model\0.xml"), ValueError),
        (lambda: tarnwick.check("model\0.xml"), ValueError),
        (lambda: tarnwick.lint_text("<a>\ud800</a>"), ValueError),
    ],
)
def test_bad_arguments_raise(tmp_path, monkeypatch, call, error):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error):
        call()


def test_a_broken_configuration_is_a_value_error_naming_it(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "tarnwick-lint.toml").write_text('select = ["cn-token"]\nunknown = 1\n')
    (tmp_path / "model.xml").write_text(BROKEN)
    with pytest.raises(ValueError, match=r"tarnwick-lint.toml:2.*unknown"):
        tarnwick.lint(".")
    assert [f.rule for f in tarnwick.lint(".", isolated=True)] == ["cn-token"]


@pytest.mark.parametrize(
    "kwargs, config, message",
    [
        ({"baseline": "folder"}, None, r"^--baseline: .*/folder: is a directory$"),
        ({}, 'baseline = "folder"\n', r"^tarnwick-lint.toml:1: baseline: .*/folder: is a directory$"),
        ({"config": "folder"}, None, r"^--config: folder: is a directory$"),
        ({}, 'extend = "folder"\n', r"^tarnwick-lint.toml:1: extend: folder: is a directory$"),
    ],
    ids=["baseline-option", "baseline-key", "config-option", "extend-key"],
)
def test_settings_files_that_are_no_files_are_value_errors_naming_them(tmp_path, monkeypatch, kwargs, config, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "folder").mkdir()
    if config is not None:
        (tmp_path / "tarnwick-lint.toml").write_text(config)
    (tmp_path / "model.xml").write_text(BROKEN)
    with pytest.raises(ValueError, match=message):
        tarnwick.lint(".", **kwargs)


def test_two_threads_at_once_find_what_one_finds(corpus):
    alone = tarnwick.lint(corpus, jobs=2)
    results = [None, None]

    def work(slot):
        results[slot] = tarnwick.lint(corpus, jobs=2)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(2)]
    for thread in threads:
        thread.start()
    # The engine runs without the interpreter's lock: this thread gets on meanwhile.
    ticks = 0
    while any(thread.is_alive() for thread in threads):
        ticks += 1
        threads[0].join(0.001)
    for thread in threads:
        thread.join()
    assert results == [alone, alone]
    assert ticks > 1


def verdict_of(path, env=None):
    run = subprocess.run([TARNWICK, path], capture_output=True, check=False, env=env)
    return run.returncode, run.stdout, run.stderr


def check_cases():
    cases = sorted((SOURCE / "tests" / "e2e" / "driver").glob("*.xml"))
    cases += sorted((SOURCE / "tests" / "e2e" / "validator").glob("*.xml"))[:40]
    return cases + [SOURCE / "examples" / "hodgkin-huxley.xml", SOURCE / "no-such-file.xml"]


@pytest.mark.parametrize("path", check_cases(), ids=lambda path: path.name)
def test_check_gives_the_programs_verdict_byte_for_byte(path):
    result = tarnwick.check(path)
    status, out, err = verdict_of(path)
    assert (result.status, result.stdout.encode("utf-8", "surrogateescape"), result.stderr.encode()) == (
        status,
        out,
        err,
    )
    assert result.passed == (status == 0)


def test_check_calls_on_several_threads_take_turns():
    cases = [path for path in check_cases() if path.exists()]
    alone = [tarnwick.check(path) for path in cases]
    results = [None, None]

    def work(slot):
        results[slot] = [tarnwick.check(path) for path in cases]

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(2)]
    for thread in threads:
        thread.start()
    mixed = tarnwick.lint(cases, jobs=2)
    for thread in threads:
        thread.join()
    assert results == [alone, alone]
    assert mixed == tarnwick.lint(cases, jobs=1)


def test_rules_are_the_rule_table():
    rules = tarnwick.rules()
    ids = [rule.id for rule in rules]
    assert len(ids) == len(set(ids))
    assert ids[:4] == ["xml-fatal", "xml-error", "xml-limit", "io-error"]
    by_id = {rule.id: rule for rule in rules}
    assert by_id["cn-token"].severity == "error" and by_id["suppression-unused"].severity == "warning"
    assert all(rule.description and rule.example for rule in rules)
    help_text = (SOURCE / "docs" / "lint.md").read_text()
    assert all(f"`{rule_id}`" in help_text for rule_id in ids)


def test_a_document_never_reaches_the_network():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(0.5)
    port = listener.getsockname()[1]
    document = f'<!DOCTYPE math SYSTEM "http://127.0.0.1:{port}/math.dtd"><math {MATH}/>'
    try:
        [finding] = tarnwick.lint_text(document)
        assert finding.rule == "xml-fatal" and "needs the network" in finding.message
        with pytest.raises(socket.timeout):
            listener.accept()
    finally:
        listener.close()


def run_python(code, env=None, **kwargs):
    environment = {**os.environ, **(env or {})}
    return subprocess.Popen(["/usr/bin/python3", "-c", code], env=environment, **kwargs)


def test_ctrl_c_stops_a_long_lint_with_keyboard_interrupt(corpus):
    code = f"""
import sys, tarnwick
print("started", flush=True)
try:
    tarnwick.lint([{str(corpus)!r}] * 200, jobs=1)
except KeyboardInterrupt:
    sys.exit(42)
sys.exit(0)
"""
    process = run_python(code, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert process.stdout.readline() == b"started\n"
    threading.Event().wait(0.5)
    process.send_signal(2)
    _, err = process.communicate(timeout=60)
    assert process.returncode == 42, err


def test_text_is_utf8_whatever_the_locale(tmp_path):
    model = tmp_path / "model.xml"
    model.write_text(f"<math {MATH}><apply><eq/><ci>a</ci><apply><\u00e9/><ci>b</ci></apply></apply></math>", "utf-8")
    code = f"import json, tarnwick; print(json.dumps([f.to_dict() for f in tarnwick.lint({str(model)!r})]))"
    process = run_python(
        code, env={"LC_ALL": "C", "LANG": "C", "PYTHONUTF8": "0", "PYTHONCOERCECLOCALE": "0"}, stdout=subprocess.PIPE
    )
    out, _ = process.communicate(timeout=60)
    [finding] = json.loads(out)
    assert finding == cli_json(str(model), cwd=tmp_path)[0]
    assert finding["message"] == 'Invalid operator "\u00e9"'


def test_other_users_of_libxml2_keep_its_input_callbacks(tmp_path):
    # The XML catalogs are read with libxml2, which a Python process may share with another library (lxml):
    # reading the catalogs must leave its input callbacks as they were, compressed files among them.
    libxml2 = ctypes.CDLL("libxml2.so.2")
    libxml2.xmlReadFile.restype = ctypes.c_void_p
    libxml2.xmlReadFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    libxml2.xmlFreeDoc.argtypes = [ctypes.c_void_p]
    packed = tmp_path / "doc.xml.gz"
    packed.write_bytes(gzip.compress(b"<doc/>"))
    document = f'<!DOCTYPE math PUBLIC "-//Tarnwick//No Such DTD//EN" "no-such.dtd"><math {MATH}/>'
    assert [f.rule for f in tarnwick.lint_text(document)] == ["xml-fatal"]
    parsed = libxml2.xmlReadFile(os.fsencode(packed), None, 0)
    assert parsed, "libxml2 no longer reads compressed files"
    libxml2.xmlFreeDoc(parsed)


def test_memory_that_runs_out_is_a_memory_error_not_a_finding(tmp_path):
    # A child with its address space capped; the findings of 100,000 broken equations need more.
    (tmp_path / "big.xml").write_text(f"<math {MATH}>" + "<apply><eq/><ci>x</ci></apply>" * 100000 + "</math>")
    script = (
        "import resource, sys, tarnwick\n"
        "resource.setrlimit(resource.RLIMIT_AS, (150 << 20, 150 << 20))\n"
        "try:\n"
        "    tarnwick.lint(['big.xml'], jobs=1)\n"
        "except MemoryError as e:\n"
        "    print('MemoryError', e)\n"
    )
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, check=False)
    assert run.stdout.decode().startswith("MemoryError out of memory while checking big.xml"), run.stderr


def big_document(path, equations=20000):
    path.write_text(f"<math {MATH}>\n" + "<apply><eq/><ci>x</ci><cn>1</cn></apply>\n" * equations + "</math>\n")
    return path


# The thread that forks is the child's only thread: a lock of the package's or of the XML library's that another
# thread held at the fork would be held for ever there. The fork waits for the checks in progress instead.
FORK_WHILE_BUSY = """
import os, sys, threading, time, tarnwick
path, busy = sys.argv[1], sys.argv[2]
work = {"check": lambda: tarnwick.check(path), "lint": lambda: tarnwick.lint([path] * 4, jobs=2),
        "lint_text": lambda: tarnwick.lint_text(open(path).read())}[busy]
threading.Thread(target=lambda: [work() for _ in iter(int, 1)], daemon=True).start()
time.sleep(0.05)
for _ in range(10):
    child = os.fork()
    if child == 0:
        ok = tarnwick.check(path).passed and tarnwick.lint_text(f"<math {sys.argv[3]}><cn>1x</cn></math>")
        os._exit(0 if ok else 1)
    deadline = time.monotonic() + 30
    while os.waitpid(child, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(child, 9)
            sys.exit("a child's check hung")
        time.sleep(0.01)
print("ok")
"""


@pytest.mark.parametrize("busy", ["check", "lint", "lint_text"])
def test_a_fork_while_another_thread_checks_leaves_the_child_a_working_check(tmp_path, busy):
    document = big_document(tmp_path / "big.xml", 2000)
    process = subprocess.run(
        ["/usr/bin/python3", "-c", FORK_WHILE_BUSY, str(document), busy, MATH],
        capture_output=True, timeout=300, check=False,
    )
    assert (process.returncode, process.stdout) == (0, b"ok\n"), process.stderr


def test_a_fork_pool_works_while_another_thread_checks(tmp_path):
    document = big_document(tmp_path / "big.xml", 2000)
    code = f"""
import multiprocessing, threading, tarnwick
path = {str(document)!r}
threading.Thread(target=lambda: [tarnwick.check(path) for _ in iter(int, 1)], daemon=True).start()
pool = multiprocessing.get_context("fork").Pool(2)
try:
    print(all(result.passed for result in pool.map_async(tarnwick.check, [path] * 6).get(timeout=60)))
finally:
    pool.terminate()
"""
    process = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, timeout=300, check=False)
    assert (process.returncode, process.stdout) == (0, b"True\n"), process.stderr


# A daemon thread inside the engine when the interpreter exits: the process ends with its own status, not an abort.
@pytest.mark.parametrize("call", ["check(path)", "lint([path], jobs=2)", "lint_text(text)"])
def test_exiting_while_a_daemon_thread_is_in_the_engine_keeps_the_status(tmp_path, call):
    # Small: the thread must come back from the engine while the interpreter finalises.
    document = big_document(tmp_path / "small.xml", 100)
    code = f"""
import sys, threading, time, tarnwick
path = {str(document)!r}
text = open(path).read()
inside = threading.Event()
def work():
    while True:
        inside.set()
        tarnwick.{call}
threading.Thread(target=work, daemon=True).start()
inside.wait()
time.sleep(0.02)
sys.exit(3)
"""
    for _ in range(5):
        process = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, timeout=120, check=False)
        assert (process.returncode, process.stderr) == (3, b"")


# Each thread wants a 1 GB stack in a 4 GB address space: only a few start, and lint goes on with them.
def test_a_thread_that_cannot_start_is_a_warning_not_a_lost_run(tmp_path):
    for index in range(20):
        (tmp_path / f"m{index:02}.xml").write_text(BROKEN)
    code = f"""
import warnings, tarnwick
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    findings = tarnwick.lint({str(tmp_path)!r}, jobs=2000, isolated=True)
print(len(findings), [str(warning.message) for warning in caught if warning.category is RuntimeWarning])
"""
    script = 'ulimit -v 4000000 && ulimit -s 1000000 && exec /usr/bin/python3 -c "$0"'
    process = subprocess.run(["/bin/sh", "-c", script, code], capture_output=True, timeout=120, check=False)
    assert process.returncode == 0, process.stderr
    count, warnings = process.stdout.decode().split(" ", 1)
    assert int(count) == 20
    assert "worker threads could start (Resource temporarily unavailable); checking" in warnings
