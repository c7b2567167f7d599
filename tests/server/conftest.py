"""Fixtures of the language server's tests: the built program and a server started in a scratch folder."""

import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from lspclient import Server  # noqa: E402


@pytest.fixture(scope="session")
def binary():
    return os.environ["TARNWICK_LINT_BINARY"]


@pytest.fixture
def start(binary, tmp_path):
    """Starts servers in tmp_path; each is killed at the end if it is still running."""
    started = []

    def make(cwd=None):
        server = Server(binary, cwd=cwd or tmp_path)
        started.append(server)
        return server

    yield make
    for server in started:
        server.kill()
        # A sanitizer build reports on standard error; such a report fails the test that started the server.
        assert b"Sanitizer" not in server.stderr, server.stderr.decode(errors="replace")


@pytest.fixture
def server(start, tmp_path):
    """A server initialised with tmp_path as its workspace, UTF-16 positions."""
    s = start()
    s.initialize(tmp_path)
    return s
