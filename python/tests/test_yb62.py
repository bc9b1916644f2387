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


def irreducible_random(n, per_column, seed):
    """A random unsymmetric matrix with a strong diagonal and a cycle through
    all unknowns, so that it forms one diagonal block."""
    rng = np.random.default_rng(seed)
    R = sp.random(n, n, density=per_column / n, random_state=rng, format="coo")
    cycle = sp.coo_matrix((np.full(n, 0.5), (np.arange(n), (np.arange(n) + 1) % n)), shape=(n, n))
    return (R + cycle + sp.identity(n) * float(per_column)).tocsc()


def two_rhs_backward_error(lu, A):
    n = A.shape[0]
    X = np.vstack([np.ones(n), np.sin(np.arange(n) + 1.0)]).T
    B = A @ X
    Y = lu.solve(B)
    return max(backward_error(A, Y[:, k], B[:, k]) for k in range(2))


@pytest.mark.parametrize("check", [True, False])
def test_stale_pivot_order_is_reanalysed_in_the_same_call(check):
    # A kept pivot decayed to 1e-12 of the largest entry of its column: with
    # the check (the default) refactorize() analyses afresh and solves at
    # rounding level; without it the stale factors lose about twelve digits.
    A = irreducible_random(40, 4, 7)
    options = {} if check else {"stale_pivot_check": False}
    lu = yb62.splu(A, **options)
    assert lu.stats["blocks"] == 1
    mild = A.copy()
    mild.data = mild.data * (1.0 + 0.05 * np.cos(np.arange(mild.nnz)))
    lu.refactorize(mild)
    assert (lu.stats["analyses"], lu.stats["stale_reanalyses"]) == (1, 0)
    if check:
        assert 0.0 < lu.stats["pivot_ratio"] <= 1.0 and lu.stats["growth"] >= 1.0
    pr, pc = lu.perm_r[0], lu.perm_c[0]
    A2 = mild.copy()
    lo, hi = A2.indptr[pc], A2.indptr[pc + 1]
    at = lo + int(np.flatnonzero(A2.indices[lo:hi] == pr)[0])
    A2.data[at] = 1e-12 * np.abs(A2.data[lo:hi]).max()
    lu.refactorize(A2)
    berr = two_rhs_backward_error(lu, A2)
    if check:
        assert lu.stats["stale_reanalyses"] == 1
        assert lu.stats["analyses"] == 2 and lu.stats["last_calls"] == 2
        assert lu.stats["pivot_ratio"] < 1e-10
        assert berr < 1e-14
    else:
        assert lu.stats["stale_reanalyses"] == 0 and lu.stats["analyses"] == 1
        assert berr > 1e-12


def convection_diffusion_3d(m, seed=3):
    """7-point Laplacian on an m^3 grid plus a small unsymmetric (upwind-like)
    part."""
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(m, m))
    I = sp.identity(m)
    L = sp.kron(sp.kron(T, I), I) + sp.kron(sp.kron(I, T), I) + sp.kron(sp.kron(I, I), T)
    C = sp.diags([-0.3, 0.3], [-1, 1], shape=(m, m))
    U = sp.kron(sp.kron(C, I), I) + 0.5 * sp.kron(sp.kron(I, I), C)
    return (L + U).tocsc()


def test_column_order_choice_reduces_fill_on_a_mesh():
    A = convection_diffusion_3d(14)
    b = A @ np.cos(np.arange(A.shape[0]))
    stored = {}
    for order in ("pivot_search", "fill", "auto", None):
        lu = yb62.splu(A) if order is None else yb62.splu(A, column_order=order)
        stored[order] = lu.stats["nnz_factors"]
        x = lu.solve(b)
        assert backward_error(A, x, b) < 1e-14, order
        if order == "pivot_search":
            assert lu.stats["preorder_blocks"] == 0
        else:
            assert lu.stats["preorder_blocks"] >= 1, order
    assert stored["fill"] < stored["pivot_search"]
    assert stored["auto"] < stored["pivot_search"]
    # The default is the choice per block, as in the C++ interface.
    assert stored[None] == stored["auto"]
    with pytest.raises(ValueError, match="column_order"):
        yb62.splu(A, column_order="metis")
