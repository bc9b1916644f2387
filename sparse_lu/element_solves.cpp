// Element kernels: the L and U factors of one diagonal block applied element
// by element, forward or backward, plain or transposed.
//
// An LU element with npiv pivots holds, by columns with leading dimension
// npiv+nL, the pivot square (unit lower L11 strictly below the diagonal, U11
// on and above it) over the nL-by-npiv L block, and after them the
// npiv-by-nU U block with leading dimension npiv.  A single-pivot element,
// the common case, is applied with scalar loops straight on the vector.  A
// larger one takes one triangular solve on its pivots and one matrix-vector
// update of the rows or columns it touches: a small element updates them in
// place through its index list (each entry is computed exactly as the
// column-by-column update would, term by term in pivot order), a large one
// gathers them into g so that the BLAS works on contiguous storage.  No
// pivot is tested for zero.
//
// With `check` set a kernel checks the block header and each element record
// as its walk reaches them (check_block_header, check_lu_element), before
// it reads anything they locate, and returns false at the first that does
// not hold; the solve entry then rejects the factors.
#include "sparse_lu/small_kernels.h"
#include "sparse_lu/solve.h"

namespace yb62 {

namespace {

// What the kernels read of one LU element, as raw 0-based pointers.
struct Element {
    int npiv;
    int nl;                     // rows of the L part
    int nu;                     // columns of the U part
    const std::int32_t* rows;   // block-local (1-based) row indices of the L part
    const std::int32_t* cols;   // block-local (1-based) column indices of the U part
    const double* e;            // the element's values, E(1) first

    int lda() const { return npiv + nl; }
    const double* l_block() const { return e + npiv; }                       // nl x npiv, ld lda
    const double* u_block() const { return e + lu_element_u_offset(npiv, nl); }  // npiv x nu, ld npiv
    // Whether the update goes through the gather space and the BLAS.
    bool gathered(int other) const { return std::int64_t(other) * npiv > dense::kGemvCutover; }
};

Element element_at(IVec lu, const BlockHeader& hdr, const double* block_values, pos_t k) {
    const LuElement el(lu, hdr.element_position(k));
    Element v;
    v.npiv = el.npiv();
    v.nl = el.nrows_l();
    v.nu = el.ncols_u();
    v.rows = lu.ptr(el.rows_first());
    v.cols = v.rows + v.nl;
    v.e = block_values + (pos_t(el.value_pos()) - 1);
    return v;
}

// Sum of a[i]*v[idx[i]-1] in the fixed four-way order of the small kernels.
inline double gathered_dot(int m, const double* a, const std::int32_t* idx, const double* v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        s0 += a[i] * v[idx[i] - 1];
        s1 += a[i + 1] * v[idx[i + 1] - 1];
        s2 += a[i + 2] * v[idx[i + 2] - 1];
        s3 += a[i + 3] * v[idx[i + 3] - 1];
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < m; ++i) s += a[i] * v[idx[i] - 1];
    return s;
}

// The per-block state of a walk: header, values, and the checks.
struct BlockWalk {
    BlockHeader hdr;
    const double* values = nullptr;
    BlockBounds bounds;
    pos_t nb = 0;
    pos_t value_base = 0;
    pos_t pivots = 0;  // pivots of the elements checked so far
    bool check;

    BlockWalk(IVec lu, pos_t header, RVec lu_values, pos_t order, bool chk) : hdr(lu, header), nb(order), check(chk) {
        bounds.lu_first = 1;
        bounds.lu_last = lu.size();
        bounds.x0 = 1;
        bounds.k2 = lu_values.size();
        bounds.full = true;
    }
    // Checks the header (when checking) and locates the block's values.
    bool start(IVec lu, RVec lu_values) {
        if (check && !check_block_header(lu, bounds, hdr.position(), nb, value_base)) return false;
        values = lu_values.ptr(hdr.value_base());
        return true;
    }
    bool element_ok(IVec lu, pos_t k) { return !check || check_lu_element(lu, bounds, hdr, k, nb, value_base, pivots); }
    bool finish() const { return !check || pivots == hdr.num_pivots(); }
};

}  // namespace

// v := L^-1 v for the block whose header is at `header` of `lu`: elements in
// pivot order, each eliminating its pivots from the later rows it holds.
bool lower_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    BlockWalk b(lu, header, lu_values, v.size(), check);
    if (!b.start(lu, lu_values)) return false;
    double* x = v.data();
    const pos_t nlu = b.hdr.num_elements();
    pos_t r = 0;  // pivots passed
    for (pos_t k = 1; k <= nlu; ++k) {
        if (!b.element_ok(lu, k)) return false;
        const Element el = element_at(lu, b.hdr, b.values, k);
        if (el.npiv == 1) {
            const double vr = x[r];
            for (int i = 0; i < el.nl; ++i) x[el.rows[i] - 1] -= vr * el.e[1 + i];
            r += 1;
            continue;
        }
        double* p = x + r;
        const int lda = el.lda();
        if (el.npiv <= dense::kTrsvCutover)
            dense::small::trsv_lower_unit(el.npiv, el.e, lda, p);
        else
            dense::trsv('L', 'N', 'U', el.npiv, el.e, lda, p, 1);
        const double* l = el.l_block();
        if (!el.gathered(el.nl)) {
            for (int i = 0; i < el.nl; ++i) {
                double t = x[el.rows[i] - 1];
                for (int j = 0; j < el.npiv; ++j) t += -p[j] * l[i + pos_t(j) * lda];
                x[el.rows[i] - 1] = t;
            }
        } else {
            double* gl = g.data();
            for (int i = 0; i < el.nl; ++i) gl[i] = x[el.rows[i] - 1];
            dense::gemv('N', el.nl, el.npiv, -1.0, l, lda, p, 1, 1.0, gl, 1);
            for (int i = 0; i < el.nl; ++i) x[el.rows[i] - 1] = gl[i];
        }
        r += el.npiv;
    }
    return b.finish();
}

// v := L'^-1 v: elements in reverse order, counting the pivots down from
// the block's pivot count.
bool lower_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    BlockWalk b(lu, header, lu_values, v.size(), check);
    if (!b.start(lu, lu_values)) return false;
    double* x = v.data();
    pos_t s = b.hdr.num_pivots();
    for (pos_t k = b.hdr.num_elements(); k >= 1; --k) {
        if (!b.element_ok(lu, k)) return false;
        const Element el = element_at(lu, b.hdr, b.values, k);
        if (el.npiv == 1) {
            double t = x[s - 1];
            for (int i = 0; i < el.nl; ++i) t -= el.e[1 + i] * x[el.rows[i] - 1];
            x[s - 1] = t;
            s -= 1;
            continue;
        }
        s -= el.npiv;
        double* p = x + s;
        const int lda = el.lda();
        const double* l = el.l_block();
        if (!el.gathered(el.nl)) {
            for (int j = 0; j < el.npiv; ++j) p[j] -= gathered_dot(el.nl, l + pos_t(j) * lda, el.rows, x);
        } else {
            double* gl = g.data();
            for (int i = 0; i < el.nl; ++i) gl[i] = x[el.rows[i] - 1];
            dense::gemv('T', el.nl, el.npiv, -1.0, l, lda, gl, 1, 1.0, p, 1);
        }
        if (el.npiv <= dense::kTrsvCutover)
            dense::small::trsv_lower_unit_t(el.npiv, el.e, lda, p);
        else
            dense::trsv('L', 'T', 'U', el.npiv, el.e, lda, p, 1);
    }
    return b.finish();
}

// v := U^-1 v: elements in reverse order; each pivot row takes off its U
// columns' share and is divided by its pivot.
bool upper_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    BlockWalk b(lu, header, lu_values, v.size(), check);
    if (!b.start(lu, lu_values)) return false;
    double* x = v.data();
    pos_t s = b.hdr.num_pivots();
    for (pos_t k = b.hdr.num_elements(); k >= 1; --k) {
        if (!b.element_ok(lu, k)) return false;
        const Element el = element_at(lu, b.hdr, b.values, k);
        if (el.npiv == 1) {
            double t = x[s - 1];
            const double* u = el.e + 1 + el.nl;
            for (int j = 0; j < el.nu; ++j) t -= u[j] * x[el.cols[j] - 1];
            x[s - 1] = t / el.e[0];
            s -= 1;
            continue;
        }
        s -= el.npiv;
        double* p = x + s;
        const double* u = el.u_block();
        if (!el.gathered(el.nu)) {
            for (int j = 0; j < el.nu; ++j) {
                const double t = -x[el.cols[j] - 1];
                const double* uj = u + pos_t(j) * el.npiv;
                for (int i = 0; i < el.npiv; ++i) p[i] += t * uj[i];
            }
        } else {
            double* gu = g.data();
            for (int j = 0; j < el.nu; ++j) gu[j] = x[el.cols[j] - 1];
            dense::gemv('N', el.npiv, el.nu, -1.0, u, el.npiv, gu, 1, 1.0, p, 1);
        }
        if (el.npiv <= dense::kTrsvCutover)
            dense::small::trsv_upper(el.npiv, el.e, el.lda(), p);
        else
            dense::trsv('U', 'N', 'N', el.npiv, el.e, el.lda(), p, 1);
    }
    return b.finish();
}

// v := U'^-1 v: elements in pivot order; each pivot is divided out and then
// eliminated from the later columns it holds.
bool upper_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    BlockWalk b(lu, header, lu_values, v.size(), check);
    if (!b.start(lu, lu_values)) return false;
    double* x = v.data();
    const pos_t nlu = b.hdr.num_elements();
    pos_t r = 0;
    for (pos_t k = 1; k <= nlu; ++k) {
        if (!b.element_ok(lu, k)) return false;
        const Element el = element_at(lu, b.hdr, b.values, k);
        if (el.npiv == 1) {
            const double vr = x[r] / el.e[0];
            x[r] = vr;
            const double* u = el.e + 1 + el.nl;
            for (int j = 0; j < el.nu; ++j) x[el.cols[j] - 1] -= vr * u[j];
            r += 1;
            continue;
        }
        double* p = x + r;
        if (el.npiv <= dense::kTrsvCutover)
            dense::small::trsv_upper_t(el.npiv, el.e, el.lda(), p);
        else
            dense::trsv('U', 'T', 'N', el.npiv, el.e, el.lda(), p, 1);
        const double* u = el.u_block();
        if (!el.gathered(el.nu)) {
            for (int j = 0; j < el.nu; ++j) {
                double& t = x[el.cols[j] - 1];
                t -= dense::small::fixed_dot(el.npiv, u + pos_t(j) * el.npiv, p);
            }
        } else {
            double* gu = g.data();
            for (int j = 0; j < el.nu; ++j) gu[j] = x[el.cols[j] - 1];
            dense::gemv('T', el.npiv, el.nu, -1.0, u, el.npiv, p, 1, 1.0, gu, 1);
            for (int j = 0; j < el.nu; ++j) x[el.cols[j] - 1] = gu[j];
        }
        r += el.npiv;
    }
    return b.finish();
}

}  // namespace yb62
