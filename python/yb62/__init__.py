"""YB62 sparse LU factorization for scipy.sparse matrices.

    lu = yb62.splu(A)            # any square scipy.sparse matrix (or array)
    x = lu.solve(b)              # b a vector or an n x k matrix
    y = lu.solve(b, trans='T')   # A' y = b
    lu.refactorize(A_new)        # new values, same pattern: reuses the pivot order
    x = yb62.spsolve(A, b)

The factors satisfy  Pr @ A @ Pc == L @ U + F  where Pr and Pc are the
permutation matrices of perm_r and perm_c (as in scipy's splu: A[perm_r]
[:, perm_c]... see SparseLU.perm_r), L is unit lower triangular and U upper
triangular, both block diagonal over the diagonal blocks of the block
triangular form, and F holds the entries above the diagonal blocks (zero
when the matrix forms one block).  Errors raise yb62.Error, which carries
the package's code (.code) and, for a singular matrix, the estimated rank
(.rank).
"""
import numpy as _np
import scipy.sparse as _sp

from ._yb62 import Error, SparseLU as _Native

__all__ = ["splu", "spsolve", "SparseLU", "Error"]


def _csc_arrays(A):
    """The CSC arrays of A as int32/float64, reading them in place when they
    already have those types."""
    if not (_sp.issparse(A)):
        raise TypeError("expected a scipy.sparse matrix or array, got %s" % type(A).__name__)
    if A.ndim != 2 or A.shape[0] != A.shape[1]:
        raise ValueError("the matrix must be square, not %d x %d" % A.shape)
    if A.format != "csc":
        A = A.tocsc()
    if _np.iscomplexobj(A.data):
        raise TypeError("complex matrices are not supported")
    indptr = A.indptr if A.indptr.dtype == _np.int32 else A.indptr.astype(_np.int32)
    indices = A.indices if A.indices.dtype == _np.int32 else A.indices.astype(_np.int32)
    data = A.data if A.data.dtype == _np.float64 else A.data.astype(_np.float64)
    return A.shape[0], indptr, indices, data


class SparseLU:
    """The LU factors of a square sparse matrix; made by yb62.splu."""

    def __init__(self, A, **options):
        n, indptr, indices, data = _csc_arrays(A)
        self._lu = _Native(n, indptr, indices, data, options)
        self.shape = (n, n)
        self._factors = None

    def solve(self, b, trans="N"):
        """x with A x = b (trans='N') or A' x = b (trans='T'); b is a vector
        of n or an n x k array."""
        if trans not in ("N", "T"):
            raise ValueError("trans must be 'N' or 'T' (real matrices: 'H' is 'T')"
                             if trans != "H" else "use trans='T' for real matrices")
        return self._lu.solve(_np.asarray(b, dtype=_np.float64), trans == "T")

    def refactorize(self, A_new):
        """Factorizes new values of the same pattern; raises ValueError when
        the pattern differs."""
        n, indptr, indices, data = _csc_arrays(A_new)
        if n != self.shape[0] or not self._lu.same_pattern(indptr, indices):
            raise ValueError("refactorize needs a matrix with the pattern of the first one "
                             "(same shape, column pointers and row indices); use yb62.splu for another")
        self._lu.refactorize(data)
        self._factors = None

    @property
    def stats(self):
        """Statistics of the last factorization and counters (dict)."""
        return self._lu.stats()

    def _get_factors(self):
        if self._factors is None:
            self._factors = self._lu.factors()
        return self._factors

    def _matrix(self, key):
        vals, rows, cols = self._get_factors()[key]
        n = self.shape[0]
        return _sp.csc_matrix((vals, (rows, cols)), shape=(n, n))

    @property
    def L(self):
        """Unit lower triangular factor (CSC), in pivot positions."""
        n = self.shape[0]
        return (self._matrix("l") + _sp.identity(n, format="csc")).tocsc()

    @property
    def U(self):
        """Upper triangular factor of the diagonal blocks (CSC), in pivot positions."""
        return self._matrix("u")

    @property
    def F(self):
        """Entries of the permuted matrix above its diagonal blocks (CSC)."""
        return self._matrix("f")

    @property
    def perm_r(self):
        """Row permutation: row k of Pr A Pc is row perm_r[k] of A."""
        return self._get_factors()["row_order"]

    @property
    def perm_c(self):
        """Column permutation: column k of Pr A Pc is column perm_c[k] of A."""
        return self._get_factors()["col_order"]

    @property
    def block_start(self):
        """First position of every diagonal block, then n."""
        return self._get_factors()["block_start"]


def splu(A, **options):
    """Factorizes a square scipy.sparse matrix; returns a SparseLU.  Options
    (keywords): pivot_tolerance, frontal_growth, block_triangular,
    pivot_search_columns, prefer_diagonal, dense_block_size, column_order
    ('pivot_search', 'fill', 'auto'), refinement_steps, keep_matrix,
    stale_pivot_check, stale_pivot_threshold, reanalyse_when_stale,
    allow_singular, print_level, messages (a callable taking each line)."""
    return SparseLU(A, **options)


def spsolve(A, b, **options):
    """Solves A x = b for a square scipy.sparse A."""
    return SparseLU(A, **options).solve(b)
