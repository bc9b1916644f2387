# Builds the extension yb62._yb62 from the package, the interfaces and the
# module sources, linked with OpenBLAS (or the reference BLAS); the Python
# part is python/yb62.  Metadata are in pyproject.toml.
import ctypes.util
import glob
import os

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))


def sources():
    patterns = ["python/module.cpp", "api/*.cpp", "ordering/*.cpp", "sparse_lu/*.cpp", "sparse_lu/analysis/*.cpp",
                "sparse_lu/kernel/*.cpp", "output/*.cpp", "scaling/*.cpp"]
    found = []
    for p in patterns:
        found += sorted(glob.glob(os.path.join(HERE, p)))
    return [os.path.relpath(f, HERE) for f in found]


blas = "openblas" if ctypes.util.find_library("openblas") else "blas"
ext = Pybind11Extension(
    "yb62._yb62",
    sources(),
    # The column preorders: METIS (libmetis-dev) and Eigen's orderings
    # (libeigen3-dev, header-only).
    include_dirs=[HERE, os.path.join(HERE, "include"), "/usr/include/eigen3"],
    libraries=[blas, "metis", "m"],
    cxx_std=20,
    extra_compile_args=["-O2", "-fvisibility=hidden"],
)

# Its own build directory: build/ belongs to the CMake build.
os.makedirs(os.path.join(HERE, "build-python"), exist_ok=True)
setup(packages=["yb62"], package_dir={"yb62": "python/yb62"}, ext_modules=[ext],
      cmdclass={"build_ext": build_ext}, options={"build": {"build_base": "build-python"},
                                                  "egg_info": {"egg_base": "build-python"}})
