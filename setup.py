"""Builds the extension module with CMake, as one wheel for every Python from 3.11 up."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        source = Path(__file__).resolve().parent
        build = Path(self.build_temp).resolve()
        settings = ["-DTARSEL_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"]
        target = ["--target", "tarsel_module", "--parallel", str(os.cpu_count() or 1)]
        subprocess.run(["cmake", "-S", source, "-B", build, *settings], check=True)
        subprocess.run(["cmake", "--build", build, *target], check=True)

        destination = Path(self.get_ext_fullpath(extension.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(build / "python" / "tarsel" / "_tarsel.abi3.so"), str(destination))


setup(
    package_dir={"": "python"},
    packages=["tarsel"],
    package_data={"tarsel": ["_tarsel.pyi", "py.typed"]},
    ext_modules=[Extension("tarsel._tarsel", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-wheel"}, "bdist_wheel": {"py_limited_api": "cp311"}},
)
