"""The Python package as users install it: cmake --install, pip from a checkout, a wheel in a bare venv.

Each check imports tarnwick in a process of its own, from a directory outside the source tree, so
that only the installed copy can answer. TARNWICK_BUILD_DIR and TARNWICK_SOURCE_DIR name the build
and source folders; without them the tests are skipped.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Optional

import pytest

BUILD = os.environ.get("TARNWICK_BUILD_DIR")
SOURCE = os.environ.get("TARNWICK_SOURCE_DIR")
pytestmark = pytest.mark.skipif(
    not BUILD or not SOURCE, reason="TARNWICK_BUILD_DIR and TARNWICK_SOURCE_DIR are not set"
)

# Without pytest-timeout every command carries its own limit; pip compiles the whole engine.
TIMEOUT = 300
BUILD_TIMEOUT = 1000

SMALL = (
    '<math xmlns="http://www.w3.org/1998/Math/MathML">'
    "<apply><eq/><ci>x</ci><apply><divide/><cn>1</cn></apply></apply></math>"
)
# Prints where tarnwick came from and what it finds in SMALL (argv[1]).
PROBE = """
import json, sys, tarnwick
findings = tarnwick.lint_text(sys.argv[1], name="small.xml", isolated=True)
print(json.dumps({"file": tarnwick.__file__, "version": tarnwick.__version__, "sys_path": sys.path,
                  "findings": [[f.rule, f.severity, f.line, f.column] for f in findings]}))
"""


def run(args: list[Any], timeout: float = TIMEOUT, **kwargs: Any) -> subprocess.CompletedProcess[str]:
    result = subprocess.run([str(arg) for arg in args], capture_output=True, text=True, timeout=timeout, **kwargs)
    assert result.returncode == 0, f"{args} exits with {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result


def cache_value(name: str) -> str:
    text = (Path(BUILD or "") / "CMakeCache.txt").read_text(encoding="utf-8")
    match = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.MULTILINE)
    if match is None:
        pytest.skip(f"the build folder's cache has no {name}")
    return match.group(1)


@pytest.fixture(scope="module")
def python() -> str:
    """The interpreter the build is for, which runs these tests too."""
    if not (Path(BUILD or "") / "python" / "tarnwick").is_dir():
        pytest.skip("the build folder has no Python package")
    return sys.executable


def clean_env(pythonpath: Optional[Path] = None) -> dict[str, str]:
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONNOUSERSITE": "1",
           "PIP_DISABLE_PIP_VERSION_CHECK": "1", "HOME": os.environ.get("HOME", "/tmp")}
    if pythonpath is not None:
        env["PYTHONPATH"] = str(pythonpath)
    return env


def probe(interpreter: Path | str, cwd: Path, pythonpath: Optional[Path] = None) -> dict[str, Any]:
    result: dict[str, Any] = json.loads(
        run([interpreter, "-c", PROBE, SMALL], cwd=cwd, env=clean_env(pythonpath)).stdout
    )
    assert result["version"] == cache_value("CMAKE_PROJECT_VERSION")
    assert result["findings"] == [["operator-arity", "error", 1, 79]]
    return result


def assert_inside(file: str, folder: Path) -> None:
    assert Path(file).resolve().is_relative_to(folder.resolve()), f"{file} is not in {folder}"


@pytest.mark.parametrize(
    "prefix, site",
    [
        (None, "lib/python{version}/dist-packages"),  # a prefix of one's own
        ("/usr/local", "lib/python{version}/dist-packages"),
        ("/usr", "lib/python3/dist-packages"),  # Debian's own modules
    ],
)
def test_cmake_install(prefix: Optional[str], site: str, python: str, tmp_path: Path) -> None:
    version = "%d.%d" % sys.version_info[:2]
    env = dict(os.environ)
    system = prefix is not None
    if prefix is None:
        root = tmp_path / "prefix"
        prefix = str(root)
    else:
        # The system's prefixes are staged under DESTDIR: the install's own prefix decides the layout.
        env["DESTDIR"] = str(tmp_path / "stage")
        root = tmp_path / "stage" / prefix.lstrip("/")
    run(["cmake", "--install", BUILD, "--prefix", prefix, "--component", "python"], env=env)
    site_dir = root / site.format(version=version)
    names = {path.name for path in (site_dir / "tarnwick").iterdir()}
    extensions = [name for name in names if name.startswith("_tarnwick.cpython-") and name.endswith(".so")]
    assert len(extensions) == 1 and names == {"__init__.py", "_tarnwick.pyi", "py.typed", *extensions}

    result = probe(python, tmp_path, pythonpath=site_dir)
    assert_inside(result["file"], site_dir)
    if system:
        # Installed for real, the system's python3 would find it without PYTHONPATH.
        system_path = json.loads(run([python, "-c", "import json, sys; print(json.dumps(sys.path))"],
                                     cwd=tmp_path, env=clean_env()).stdout)
        assert str(Path(prefix) / site.format(version=version)) in system_path


def copy_checkout(source: Path, target: Path) -> None:
    """The checkout's files, tracked or new, as a clone would have them: no build folder comes along."""
    listing = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, timeout=TIMEOUT)
    if listing.returncode != 0:
        pytest.skip(f"{source} is not a git checkout")
    for name in listing.stdout.decode().split("\0"):
        if name and (source / name).is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, target / name)


@pytest.fixture(scope="module")
def pip_venv(python: str, tmp_path_factory: pytest.TempPathFactory) -> tuple[Path, Path]:
    """A venv seeing the system's packages, into which pip has built and installed a copy of the checkout."""
    root = tmp_path_factory.mktemp("pip")
    checkout = root / "tarnwick"
    copy_checkout(Path(SOURCE or ""), checkout)
    venv = root / "venv"
    run([python, "-m", "venv", "--system-site-packages", venv])
    start = time.monotonic()
    run([venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index", checkout],
        timeout=BUILD_TIMEOUT, cwd=root, env=clean_env())
    print(f"pip install from the checkout: {time.monotonic() - start:.0f} s")
    return checkout, venv


def test_pip_install_from_checkout(pip_venv: tuple[Path, Path], tmp_path: Path) -> None:
    checkout, venv = pip_venv
    # The engine was compiled in the copy, in a CMake folder of its own.
    assert list((checkout / "build-python").glob("*/cmake/CMakeCache.txt"))
    result = probe(venv / "bin" / "python", tmp_path)
    assert_inside(result["file"], venv / "lib")


def test_wheel_in_venv_without_system_packages(pip_venv: tuple[Path, Path], python: str, tmp_path: Path) -> None:
    checkout, venv = pip_venv
    # The checkout's CMake folder is up to date, so the wheel costs no second compile.
    wheels = tmp_path / "wheels"
    run([venv / "bin" / "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps", "-w", wheels, checkout],
        timeout=BUILD_TIMEOUT, cwd=tmp_path, env=clean_env())
    (wheel,) = wheels.glob("tarnwick-*.whl")
    bare = tmp_path / "bare"
    run([python, "-m", "venv", bare])
    run([bare / "bin" / "pip", "install", "--no-index", wheel], cwd=tmp_path, env=clean_env())
    result = probe(bare / "bin" / "python", tmp_path)
    assert_inside(result["file"], bare / "lib")
    assert not [entry for entry in result["sys_path"] if "dist-packages" in entry]
