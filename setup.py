"""The wheel's extension, tarnwick._tarnwick, compiled by CMake from this checkout.

CMake builds the _tarnwick target alone, with no tests, in a folder of its own under build-python/
(setuptools' folder too, clear of the CMake build in build/), for the interpreter that runs this.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*tarnwick\s+VERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt gives no project version")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building tarnwick needs cmake (and g++, libxerces-c-dev, pybind11-dev, python3-dev)")
        folder = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            [cmake, "-S", str(ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
             "-DTARNWICK_BUILD_TESTS=OFF", "-DTARNWICK_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        # CMAKE_BUILD_PARALLEL_LEVEL, when set, is CMake's own; an empty --parallel would be unbounded.
        jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run([cmake, "--build", str(folder), "--target", "_tarnwick", *jobs], check=True)
        built = folder / "python" / self.get_ext_filename(ext.name)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("tarnwick._tarnwick", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
)
