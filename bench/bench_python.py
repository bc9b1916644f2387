#!/usr/bin/python3
"""The Python module against direct routine calls.

Reads the direct times that bench_interfaces wrote with --csv FILE (one
YB62AD call on fresh arrays of the final lengths, YB62BD and YB62CD on
reused arrays), times yb62.splu (a new object: conversion, pattern copy,
workspace and factorization), refactorize and solve on the same matrices, and
prints (python - fixed overhead) / direct, where the fixed overhead of each
operation is its time on a 2 x 2 matrix.  Uses the fastest of several runs.

    OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/python bench/bench_python.py direct.csv [matrix dir]
"""
import csv
import os
import sys
import time

import numpy as np
import scipy.io
import scipy.sparse as sp

import yb62


def fastest(f, runs):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def times(A, runs):
    A2 = A.copy()
    A2.data = A2.data * (1.0 + 0.05 * ((np.arange(A2.nnz) * 37) % 11) / 10.0)
    b = np.ones(A.shape[0])
    # The column order of the direct calls (ICNTL(9) = 0).
    options = {"allow_singular": True, "column_order": "pivot_search"}
    lu = yb62.splu(A, **options)
    t_factor = fastest(lambda: yb62.splu(A, **options), runs)
    lu.refactorize(A2)
    t_refactor = fastest(lambda: lu.refactorize(A2), runs)
    lu.solve(b)
    t_solve = fastest(lambda: lu.solve(b), runs)
    return t_factor, t_refactor, t_solve


def main():
    direct_csv = sys.argv[1]
    matrix_dir = sys.argv[2] if len(sys.argv) > 2 else "/work/shared/matrices"
    small = sp.csc_matrix(np.array([[4.0, 1.0], [1.0, 3.0]]))
    fixed = times(small, 200)
    print("fixed overhead (2 x 2): factor %.1f us, refactorize %.1f us, solve %.1f us"
          % tuple(1e6 * t for t in fixed))
    print("%-16s %9s %9s %9s   (python - fixed) / direct" % ("matrix", "factor", "refactor", "solve"))
    worst = [0.0, 0.0, 0.0]
    with open(direct_csv) as f:
        for row in csv.DictReader(f):
            name = row["matrix"]
            A = sp.csc_matrix(scipy.io.mmread(os.path.join(matrix_dir, name + ".mtx")))
            runs = 3 if A.nnz > 100000 and name == "cage10" else 15
            ours = times(A, runs)
            direct = (float(row["direct_first"]), float(row["direct_refactor"]), float(row["direct_solve"]))
            ratios = [max(o - fx, 0.0) / d for o, fx, d in zip(ours, fixed, direct)]
            worst = [max(w, r) for w, r in zip(worst, ratios)]
            print("%-16s %9.3f %9.3f %9.3f" % (name, *ratios))
    print("largest ratios: factor %.3f, refactorize %.3f, solve %.3f" % tuple(worst))


if __name__ == "__main__":
    main()
