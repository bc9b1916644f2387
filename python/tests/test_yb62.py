"""The Python module against scipy's splu on the shared collection, and its
error handling.  Run with pytest; the module is found through PYTHONPATH
(the build puts it in build/python)."""
import os

import numpy as np
import pytest
import scipy.io
import scipy.sparse as sp
import scipy.sparse.linalg as spla

import yb62

MATRIX_DIR = os.environ.get("YB62_MATRIX_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                           "shared", "matrices"))
if not os.path.isdir(MATRIX_DIR):
    MATRIX_DIR = "/work/shared/matrices"

# The slow and the structurally singular members are left to their own tests.
SKIP = {"cage10.mtx", "uk.mtx"}


def collection():
    if not os.path.isdir(MATRIX_DIR):
        return []
    return sorted(f for f in os.listdir(MATRIX_DIR) if f.endswith(".mtx") and f not in SKIP)


def load(name):
    return sp.csc_matrix(scipy.io.mmread(os.path.join(MATRIX_DIR, name)))


def backward_error(A, x, b):
    r = b - A @ x
    return np.abs(r).max() / (abs(A).sum(axis=1).max() * np.abs(x).max() + np.abs(b).max())


@pytest.mark.parametrize("name", collection())
def test_solutions_match_scipy(name):
    A = load(name)
    n = A.shape[0]
    xs = np.vstack([1.0 + (np.arange(n) % 7) / 10.0, np.cos(np.arange(n))]).T
    B = A @ xs
    lu = yb62.splu(A)
    ref = spla.splu(A)
    for trans, M in (("N", A), ("T", A.T.tocsc())):
        Bt = M @ xs
        X = lu.solve(Bt, trans=trans)
        Xr = ref.solve(Bt, trans=trans)
        for k in range(2):
            ours = backward_error(M, X[:, k], Bt[:, k])
            theirs = backward_error(M, Xr[:, k], Bt[:, k])
            assert ours < max(1e-12, 100 * theirs), (trans, ours, theirs)
    x1 = lu.solve(B[:, 0])
    assert x1.shape == (n,)
    assert backward_error(A, x1, B[:, 0]) < 1e-11


@pytest.mark.parametrize("name", collection()[:8])
def test_refactorize_equals_fresh_factorization(name):
    A = load(name)
    A2 = A.copy()
    A2.data = A2.data * (1.0 + 0.1 * np.sin(np.arange(A2.nnz)))
    lu = yb62.splu(A)
    lu.refactorize(A2)
    fresh = yb62.splu(A2)
    b = A2 @ np.ones(A.shape[0])
    x, y = lu.solve(b), fresh.solve(b)
    assert backward_error(A2, x, b) < 1e-11
    # The two solutions agree to what the condition number allows.
    inv = spla.LinearOperator(A2.shape, matvec=fresh.solve, rmatvec=lambda v: fresh.solve(v, trans="T"))
    cond = spla.norm(A2, 1) * spla.onenormest(inv)
    assert np.abs(x - y).max() <= 1e-13 * cond * np.abs(y).max()
    # The refactorized factors reproduce the new matrix.
    R = A2[lu.perm_r][:, lu.perm_c] - (lu.L @ lu.U + lu.F)
    assert abs(R).max() <= 1e-12 * abs(A2).max() * max(1.0, abs(lu.L).max() * abs(lu.U).max() / abs(A2).max())
    assert lu.stats["refactorizations"] + lu.stats["fallbacks"] == 1


def test_factors_reproduce_the_permuted_matrix():
    A = load("west0479.mtx")
    lu = yb62.splu(A)
    PAQ = A[lu.perm_r][:, lu.perm_c]
    R = PAQ - (lu.L @ lu.U + lu.F)
    assert abs(R).max() <= 1e-12 * abs(A).max()
    assert sorted(lu.perm_r) == list(range(A.shape[0]))


def test_structurally_singular_matrix_names_its_rank():
    A = load("uk.mtx")
    with pytest.raises(yb62.Error) as info:
        yb62.splu(A)
    assert info.value.code == 4
    assert 0 < info.value.rank < A.shape[0]
    assert ("rank %d" % info.value.rank) in str(info.value)


def test_numerically_singular_matrix_names_its_rank():
    A = sp.csc_matrix(np.array([[1.0, 2.0, 0.0], [2.0, 4.0, 0.0], [0.0, 0.0, 3.0]]))
    with pytest.raises(yb62.Error, match="rank 2"):
        yb62.splu(A)


@pytest.mark.parametrize("make", [sp.csr_matrix, sp.coo_matrix, sp.lil_matrix, sp.dok_matrix,
                                  sp.csc_array, lambda a: sp.csc_matrix(a).astype(np.float32)])
def test_any_sparse_format(make):
    a = np.array([[4.0, 1.0, 0.0], [1.0, 4.0, 1.0], [0.0, 1.0, 4.0]])
    x = yb62.spsolve(make(a), np.array([5.0, 6.0, 5.0]))
    assert np.allclose(x, 1.0, atol=1e-6)


def test_bad_input_is_a_clear_error_and_the_object_stays_usable():
    A = sp.csc_matrix(np.array([[4.0, 1.0], [1.0, 3.0]]))
    lu = yb62.splu(A)
    with pytest.raises(ValueError, match="square"):
        yb62.splu(sp.csc_matrix(np.ones((2, 3))))
    with pytest.raises(ValueError, match="rows"):
        lu.solve(np.ones(3))
    with pytest.raises(yb62.Error, match="NaN"):
        lu.solve(np.array([1.0, np.nan]))
    other = sp.csc_matrix(np.array([[4.0, 0.0], [1.0, 3.0]]))
    with pytest.raises(ValueError, match="pattern"):
        lu.refactorize(other)
    bad = A.copy()
    bad.data[0] = np.inf
    with pytest.raises(yb62.Error, match="NaN or infinity"):
        lu.refactorize(bad)
    with pytest.raises(ValueError):
        lu.solve(np.ones(2), trans="X")
    with pytest.raises(TypeError):
        yb62.splu(np.eye(2))
    with pytest.raises(TypeError, match="unknown option"):
        yb62.splu(A, no_such_option=1)
    x = lu.solve(np.array([5.0, 4.0]))
    assert np.allclose(A @ x, [5.0, 4.0])


def test_messages_only_through_the_callback(capfd):
    A = sp.csc_matrix(np.array([[1.0, 2.0], [2.0, 4.0]]))
    lines = []
    lu = yb62.splu(A, allow_singular=True, messages=lines.append)
    assert lu.stats["rank"] == 1
    assert any("matrix is singular" in line for line in lines)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
