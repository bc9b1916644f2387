#!/usr/bin/python3
"""The Python module against direct routine calls, in the same process.

For every matrix: yb62.splu (a new object: conversion, pattern copy,
workspace and factorization), refactorize and solve, against YB62AD on fresh
arrays, YB62BD and YB62CD on reused arrays of the object's lengths, called
through ctypes from libyb62api.so (the triplets loaded into INDEX and the
values into VALUE by the caller, as a direct user does).  The two sides are
timed in batches of about a millisecond, interleaved, the side that goes
first alternating, fastest batch kept.  Printed:
(python - python's fixed cost) / (direct - direct's fixed cost), each fixed
cost being that side's time on a 2 x 2 matrix (call overheads: pybind11 and
argument checks on one side, ctypes on the other).  Both sides use the
pivot search (ICNTL(9) = 0) and the stale-pivot check (ICNTL(10) = 1), and
memory without transparent huge pages (see below).

    OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/python bench/bench_python.py [--lib build/lib/libyb62api.so]
        [--runs R] [matrix.mtx ... | matrix dir]
"""
import ctypes
import os
import sys
import time

import numpy as np
import scipy.io
import scipy.sparse as sp

import yb62

# NumPy asks for transparent huge pages on large arrays; the object's
# workspace (plain operator new) gets none, and on a fresh workspace the page
# faults of 4 KiB pages are a third of a first factorization (bcsstk13:
# object / direct 1.47 with them, 1.00 without).  Compare like with like.
if hasattr(np.core.multiarray, "_set_madvise_hugepage"):
    np.core.multiarray._set_madvise_hugepage(False)

ICNTL_SIZE, CNTL_SIZE, KEEP_SIZE, INFO_SIZE, RINFO_SIZE = 20, 10, 20, 40, 20
OPTIONS = {"allow_singular": True, "column_order": "pivot_search"}

VP = ctypes.c_void_p


def load_library(path):
    lib = ctypes.CDLL(path)
    lib.YB62ID.argtypes = [VP] * 3
    lib.YB62AD.argtypes = [VP] * 13
    lib.YB62BD.argtypes = [VP] * 13
    lib.YB62CD.argtypes = [VP] * 15
    for f in (lib.YB62ID, lib.YB62AD, lib.YB62BD, lib.YB62CD):
        f.restype = None
    return lib


def ptr(a):
    return a.ctypes.data


class Direct:
    """Caller-owned arrays and direct routine calls (argument addresses
    prepared once, so that a call costs what a ctypes call costs)."""

    def __init__(self, lib, A, lvalue, lindex):
        self.lib = lib
        self.n, self.ne = A.shape[0], A.nnz
        self.rows1 = (A.indices + 1).astype(np.int32)
        self.cols1 = (np.repeat(np.arange(self.n), np.diff(A.indptr)) + 1).astype(np.int32)
        self.lvalue, self.lindex = int(lvalue), int(lindex)
        self.keep = np.zeros(KEEP_SIZE, np.int32)
        self.icntl = np.zeros(ICNTL_SIZE, np.int32)
        self.cntl = np.zeros(CNTL_SIZE)
        self.info = np.zeros(INFO_SIZE, np.int32)
        self.rinfo = np.zeros(RINFO_SIZE)
        lib.YB62ID(ptr(self.keep), ptr(self.cntl), ptr(self.icntl))
        self.icntl[0] = self.icntl[1] = -1
        self.icntl[2] = 0
        self.icntl[9] = 1
        self.x = np.zeros(self.n)
        self.w = np.zeros(2 * self.n)
        # N, NE, JOB = 1, TRANSA = 0, LVALUE, LINDEX, and JOB = 0 for the solve.
        self.scalars = np.array([self.n, self.ne, 1, 0, self.lvalue, self.lindex, 0], np.int32)
        self.allocate()

    def allocate(self):
        self.value = np.empty(self.lvalue)
        self.index = np.empty(self.lindex, np.int32)
        sc = ptr(self.scalars)
        s = [sc + 4 * k for k in range(7)]
        tail = (ptr(self.keep), ptr(self.cntl), ptr(self.icntl), ptr(self.info), ptr(self.rinfo))
        self.factor_args = (*s[:6], ptr(self.value), ptr(self.index), *tail)
        self.b_ptr = None
        self.solve_head = (s[0], s[6], s[3], s[4], s[5], ptr(self.value), ptr(self.index), ptr(self.keep))
        self.solve_tail = (ptr(self.x), ptr(self.w), ptr(self.cntl), ptr(self.icntl), ptr(self.info),
                           ptr(self.rinfo))

    def load(self, data):
        ne = self.ne
        self.index[:ne] = self.rows1
        self.index[ne:2 * ne] = self.cols1
        self.value[:ne] = data

    def analyse(self, data):
        self.load(data)
        self.lib.YB62AD(*self.factor_args)

    def first(self, data):
        self.allocate()
        self.analyse(data)

    def refactor(self, data):
        self.load(data)
        self.lib.YB62BD(*self.factor_args)

    def solve(self, b_ptr):
        self.lib.YB62CD(*self.solve_head, b_ptr, *self.solve_tail)


def per_call(f, calls):
    t0 = time.perf_counter()
    for _ in range(calls):
        f()
    return (time.perf_counter() - t0) / calls


def batch_size(seconds):
    return int(min(max(1e-3 / max(seconds, 1e-9), 1), 1000))


def times(lib, A, runs):
    """Fastest per-call times (python, direct) of first factorization,
    refactorization and solve."""
    A2 = A.copy()
    A2.data = A2.data * (1.0 + 0.05 * ((np.arange(A2.nnz) * 37) % 11) / 10.0)
    b = np.ones(A.shape[0])
    lu = yb62.splu(A, **OPTIONS)
    lu.refactorize(A2)
    d = Direct(lib, A, lu.stats["value_length"], lu.stats["index_length"])
    d.analyse(A.data)
    b_ptr = ptr(b)
    pairs = [(lambda: yb62.splu(A, **OPTIONS), lambda: d.first(A.data)),
             (lambda: lu.refactorize(A2), lambda: d.refactor(A2.data)),
             (lambda: lu.solve(b), lambda: d.solve(b_ptr))]
    best = [[float("inf")] * 2 for _ in pairs]
    for k, (fp, fd) in enumerate(pairs):
        if k == 1:
            d.refactor(A2.data)
        fd()
        calls = batch_size(per_call(fd, 1))
        for r in range(runs):
            order = (0, 1) if r % 2 == 0 else (1, 0)
            for side in order:
                f = (fp, fd)[side]
                f()
                best[k][side] = min(best[k][side], per_call(f, calls))
        if d.info[0] < 0:
            print("YB62 direct call failed: INFO(1) = %d" % d.info[0])
    return best


def main():
    args = sys.argv[1:]
    lib_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "lib", "libyb62api.so")
    runs = 6
    files = []
    while args:
        a = args.pop(0)
        if a == "--lib":
            lib_path = args.pop(0)
        elif a == "--runs":
            runs = max(2, int(args.pop(0)))
        elif os.path.isdir(a):
            files += sorted(os.path.join(a, f) for f in os.listdir(a) if f.endswith(".mtx"))
        else:
            files.append(a)
    if not files:
        d = "/work/shared/matrices"
        files = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".mtx"))
    lib = load_library(lib_path)
    small = sp.csc_matrix(np.array([[4.0, 1.0], [1.0, 3.0]]))
    fixed = times(lib, small, 20)
    print("fixed cost (2 x 2), python / direct: factor %.1f / %.1f us, refactorize %.1f / %.1f us, "
          "solve %.1f / %.1f us" % tuple(1e6 * t for pair in fixed for t in pair))
    print("%-16s %9s %9s %9s   (python - fixed) / (direct - fixed)   %9s %9s %9s  plain ratios"
          % ("matrix", "factor", "refactor", "solve", "factor", "refactor", "solve"))
    worst = [0.0] * 3
    for path in files:
        name = os.path.basename(path)[:-4]
        A = sp.csc_matrix(scipy.io.mmread(path))
        A.sort_indices()
        t = times(lib, A, 2 if name == "cage10" else runs)
        net = [max(p - fp, 0.0) / max(dd - fd, 1e-12) for (p, dd), (fp, fd) in zip(t, fixed)]
        plain = [p / dd for p, dd in t]
        worst = [max(w, r) for w, r in zip(worst, net)]
        print("%-16s %9.3f %9.3f %9.3f   %36s %9.3f %9.3f %9.3f" % (name, *net, "", *plain))
        sys.stdout.flush()
    print("largest net ratios: factor %.3f, refactorize %.3f, solve %.3f" % tuple(worst))


if __name__ == "__main__":
    main()
