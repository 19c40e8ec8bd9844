"""Builds the extension corvane._core with the project's own CMake build.

The version is the one of project(VERSION) in CMakeLists.txt; the compiler flags that the
results depend on come from the CMake build, so the module gives the same bits as the library.
Offline: pip install --no-build-isolation .
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).parent.resolve()


def cmake_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(corvane VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DBUILD_TESTING=OFF", "-DCORVANE_BUILD_TOOLS=OFF", "-DCORVANE_BUILD_PYTHON=ON",
             "-DCORVANE_INSTALL=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "corvane_python",
             "--parallel", str(os.cpu_count() or 1)],
            check=True)
        package = build / "python" / "corvane"
        built = next(p for p in package.glob("_core*") if p.suffix in (".so", ".pyd"))
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The CAD export, loaded from beside the module when a CAD file is asked for.
        cad = package / "corvane-cad.so"
        if cad.exists():
            shutil.copyfile(cad, target.parent / cad.name)


setup(
    version=cmake_version(),
    ext_modules=[Extension("corvane._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
