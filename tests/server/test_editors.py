"""Real editors' LSP clients on tarnwick-lint server: Neovim's built-in client and Emacs's Eglot, both headless,
each finding exactly the command line's findings in the same model."""

import json
import os
import pathlib
import re
import subprocess

import pytest

HERE = pathlib.Path(__file__).parent
SOURCE = HERE.parent.parent
MODELS = [SOURCE / "examples" / "hodgkin-huxley-broken.xml", SOURCE / "tests" / "e2e" / "lint" / "two-faults.xml"]
# A real model written by others, with warnings, when the corpus is beside the project.
CORPUS_MODEL = (pathlib.Path(os.environ.get("TARNWICK_CORPUS_DIR", "/nonexistent"))
                / "voltage-clamp-model" / "cellml" / "full2-voltage-clamp-mc.cellml")
if CORPUS_MODEL.exists():
    MODELS.append(CORPUS_MODEL)


@pytest.fixture(scope="module")
def binary():
    return os.environ["TARNWICK_LINT_BINARY"]


def command_line(binary, model):
    run = subprocess.run([binary, "--format", "json", str(model)], capture_output=True, text=True, cwd=model.parent)
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    return sorted((row["line"], row["column"], row["rule"]) for row in rows if "rule" in row)


def run_editor(command, binary, model, out):
    env = dict(os.environ, TARNWICK_LINT_BINARY=binary, TARNWICK_MODEL=str(model), TARNWICK_OUT=str(out),
               HOME=str(out.parent))
    run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60, cwd=out.parent)
    assert run.returncode == 0, run.stderr
    assert out.exists(), run.stdout + run.stderr
    return [json.loads(line) for line in out.read_text().splitlines()]


@pytest.mark.parametrize("model", MODELS, ids=lambda m: m.name)
def test_neovim(binary, model, tmp_path):
    rows = run_editor(["nvim", "--headless", "-u", "NONE", "-i", "NONE", "-n",
                       "-c", "luafile " + str(HERE / "neovim_client.lua")], binary, model, tmp_path / "out.jsonl")
    assert all(row["source"] == "tarnwick-lint" for row in rows)
    assert sorted((row["line"], row["column"], row["rule"]) for row in rows) == command_line(binary, model)


@pytest.mark.parametrize("model", MODELS, ids=lambda m: m.name)
def test_emacs_eglot(binary, model, tmp_path):
    rows = run_editor(["emacs", "--batch", "-Q", "-l", str(HERE / "eglot_client.el")], binary, model,
                      tmp_path / "out.jsonl")
    found = []
    for row in rows:
        rule = re.match(r"tarnwick-lint \[([a-z0-9-]+)\]", row["text"])
        assert rule, row["text"]
        found.append((row["line"], row["column"], rule.group(1)))
    assert sorted(found) == command_line(binary, model)
