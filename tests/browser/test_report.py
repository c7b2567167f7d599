"""The HTML report in a real browser: headless Chromium opens pages of tarnwick-lint --format html.

After its script, a page holds the summary line, every rule with findings and the drawn equations, the
browser's console shows nothing, and hostile documents and file names inject no element; with scripts off it
shows every finding all the same. A small report is compared with its golden, its date fixed through
SOURCE_DATE_EPOCH. Each browser start costs seconds: the page with everything is opened twice in all.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
LINT = os.environ.get("TARNWICK_LINT_BINARY", "tarnwick-lint")
EPOCH = "1700000000"  # 2023-11-14 22:13:20 UTC
# A name that is markup, for the file checked.
HOSTILE_NAME = "<img src=x onerror=alert(5)>.xml"


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    pytest.fail("no chromium: scripts/setup.sh --test installs it")


def lint(args, cwd):
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    env.pop("NO_COLOR", None)
    return subprocess.run([LINT, *args], cwd=cwd, env=env, capture_output=True, timeout=120, check=False)


def open_page(page, profile_dir):
    """The DOM after the page's scripts, and the browser's console lines."""
    args = [
        chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + str(profile_dir), "--enable-logging=stderr", "--v=0", "--dump-dom",
    ]
    run = subprocess.run([*args, page.as_uri()], capture_output=True, timeout=120, check=False, text=True)
    assert run.returncode == 0, run.stderr[-2000:]
    console = [line for line in run.stderr.splitlines() if "CONSOLE" in line or "Content Security Policy" in line]
    return run.stdout, console


@pytest.fixture(scope="module")
def hostile_report():
    """The fixtures and a file whose name is markup, checked into one page."""
    with tempfile.TemporaryDirectory(prefix="tarnwick-browser-") as scratch:
        root = Path(scratch)
        models = root / "models"
        shutil.copytree(HERE / "report", models)
        shutil.copy(HERE / "report" / "equations.xml", models / HOSTILE_NAME)
        run = lint(["--format", "html", "--output", "report.html", "models"], root)
        assert run.returncode == 1, run.stderr
        assert run.stdout == b""
        text = lint(["models"], root).stdout.decode()
        found = [json.loads(line) for line in lint(["--format", "json", "models"], root).stdout.splitlines()]
        rules = {finding["rule"] for finding in found if "rule" in finding}
        yield root, text.splitlines()[-1], rules, len(found) - 1


def test_the_page_after_its_script(hostile_report):
    root, summary, rules, _ = hostile_report
    dom, console = open_page(root / "report.html", root / "profile")
    assert console == []
    assert f'<p class="summary" id="summary">{summary}</p>' in dom
    for rule in rules:
        assert f'id="rule-{rule}"' in dom, rule
    # The script ran under the page's policy: the filters are shown, with their count.
    assert '<form id="filters" class="filters" aria-label="Filters">' in dom
    assert re.search(r'<output id="shown"[^>]*>\d+ findings shown</output>', dom)
    # Drawn: a derivative as a fraction of d's, the piecewise's cases, a root; the broken element marked.
    assert dom.count("<math ") >= 7
    assert "<mfrac><mrow><mi>d</mi><mi>V</mi></mrow><mrow><mi>d</mi><mi>t</mi></mrow></mfrac>" in dom
    assert '<mtable class="tw-cases">' in dom and "<msqrt>" in dom
    assert 'class="tw-mark"' in dom


def test_hostile_text_injects_nothing(hostile_report):
    root, _, _, _ = hostile_report
    dom, console = open_page(root / "report.html", root / "profile-hostile")
    assert console == []
    # Our one script, and no element from a comment, a ci, an attribute value or a file name.
    assert dom.count("<script") == 1
    assert "<img" not in dom
    assert "&lt;img src=x onerror=alert(5)&gt;.xml" in dom  # the file name, as text
    assert "Units \"&lt;script&gt;alert(1)&lt;/script&gt;\"" in dom  # the attribute value a message quotes
    assert "&lt;script&gt;alert(2)&lt;/script&gt;&lt;img src=x onerror=alert(3)&gt;" in dom  # the excerpt's comment
    assert "<mi>&lt;img src=x onerror=alert(4)&gt;</mi>" in dom  # the ci, drawn


def test_without_its_script_everything_shows(hostile_report):
    # The browser's --dump-dom needs scripts on: the page is opened with its own script taken out.
    root, summary, _, findings = hostile_report
    page = (root / "report.html").read_text(encoding="utf-8")
    without = root / "without-script.html"
    without.write_text(re.sub(r"<script>.*?</script>", "", page, flags=re.S), encoding="utf-8")
    dom, console = open_page(without, root / "profile-noscript")
    assert console == []
    assert summary in dom
    assert '<form id="filters" class="filters" hidden=""' in dom  # controls that need the script stay away
    assert dom.count('<li class="finding') == findings
    assert re.search(r"\shidden[\s=>]", dom.split("</form>", 1)[1]) is None


def test_golden_of_a_small_report():
    run = lint(["--format", "html", "report"], HERE)
    assert run.returncode == 1, run.stderr
    golden = HERE / "report.golden.html"
    # The version stands as @VERSION@ in the golden.
    version = lint(["--version"], HERE).stdout.decode().split()[1]
    page = run.stdout.decode().replace(f"tarnwick-lint {version}", "tarnwick-lint @VERSION@")
    if os.environ.get("TARNWICK_UPDATE_GOLDEN"):
        golden.write_text(page, encoding="utf-8")
    assert page == golden.read_text(encoding="utf-8")
