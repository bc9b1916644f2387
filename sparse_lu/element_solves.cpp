// Element kernels: the L and U factors of one diagonal block applied element
// by element, forward or backward, plain or transposed.
//
// An LU element with npiv pivots holds, by columns with leading dimension
// npiv+nL, the pivot square (unit lower L11 strictly below the diagonal, U11
// on and above it) over the nL-by-npiv L block, and after them the
// npiv-by-nU U block with leading dimension npiv.  A single-pivot element,
// the common case, is applied with scalar loops straight on the vector; a
// larger one gathers the rows or columns it touches into g so that one DTRSV
// and one DGEMV work on contiguous storage.  No pivot is tested for zero.
#include "sparse_lu/blas.h"
#include "sparse_lu/solve.h"

namespace yb62 {

namespace {

// What the kernels read of one LU element.
struct ElementView {
    int npiv;
    int nl;     // rows of the L part
    int nu;     // columns of the U part
    IVec rows;  // block-local row indices of the L part (nl)
    IVec cols;  // block-local column indices of the U part (nu)
    RVec e;     // the element's values, E(1) first

    int lda() const { return npiv + nl; }
    pos_t u_first() const { return 1 + lu_element_u_offset(npiv, nl); }  // U block
};

ElementView element_view(IVec lu, const BlockHeader& hdr, RVec block_values, pos_t k) {
    const LuElement el(lu, hdr.element_position(k));
    ElementView v;
    v.npiv = el.npiv();
    v.nl = el.nrows_l();
    v.nu = el.ncols_u();
    v.rows = lu.slice(el.rows_first(), v.nl);
    v.cols = lu.slice(el.cols_first(), v.nu);
    v.e = block_values.slice(el.value_pos(), el.value_count());
    return v;
}

RVec block_values(const BlockHeader& hdr, RVec lu_values) { return lu_values.from(hdr.value_base()); }

}  // namespace

// v := L^-1 v for the block whose header is at `header` of `lu`: elements in
// pivot order, each eliminating its pivots from the later rows it holds.
void lower_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
    const BlockHeader hdr(lu, header);
    const RVec bv = block_values(hdr, lu_values);
    const pos_t nlu = hdr.num_elements();
    pos_t r = 0;
    for (pos_t k = 1; k <= nlu; ++k) {
        const ElementView el = element_view(lu, hdr, bv, k);
        if (el.npiv == 1) {
            r += 1;
            const double vr = v(r);
            for (pos_t i = 1; i <= el.nl; ++i) v(el.rows(i)) -= vr * el.e(1 + i);
        } else {
            const RVec p = v.slice(r + 1, el.npiv);
            const RVec gl = g.slice(1, el.nl);
            blas::dtrsv('L', 'N', 'U', el.npiv, el.e.ptr(1), el.lda(), p.ptr(1), 1);
            for (pos_t i = 1; i <= el.nl; ++i) gl(i) = v(el.rows(i));
            blas::dgemv('N', el.nl, el.npiv, -1.0, el.e.ptr(1 + el.npiv), el.lda(), p.ptr(1), 1, 1.0, gl.ptr(1), 1);
            for (pos_t i = 1; i <= el.nl; ++i) v(el.rows(i)) = gl(i);
            r += el.npiv;
        }
    }
}

// v := L'^-1 v: elements in reverse order, counting the pivots down from
// the block's pivot count.
void lower_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
    const BlockHeader hdr(lu, header);
    const RVec bv = block_values(hdr, lu_values);
    pos_t s = hdr.num_pivots();
    for (pos_t k = hdr.num_elements(); k >= 1; --k) {
        const ElementView el = element_view(lu, hdr, bv, k);
        if (el.npiv == 1) {
            double t = v(s);
            for (pos_t i = 1; i <= el.nl; ++i) t -= el.e(1 + i) * v(el.rows(i));
            v(s) = t;
            s -= 1;
        } else {
            s -= el.npiv;
            const RVec p = v.slice(s + 1, el.npiv);
            const RVec gl = g.slice(1, el.nl);
            for (pos_t i = 1; i <= el.nl; ++i) gl(i) = v(el.rows(i));
            blas::dgemv('T', el.nl, el.npiv, -1.0, el.e.ptr(1 + el.npiv), el.lda(), gl.ptr(1), 1, 1.0, p.ptr(1), 1);
            blas::dtrsv('L', 'T', 'U', el.npiv, el.e.ptr(1), el.lda(), p.ptr(1), 1);
        }
    }
}

// v := U^-1 v: elements in reverse order; each pivot row takes off its U
// columns' share and is divided by its pivot.
void upper_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
    const BlockHeader hdr(lu, header);
    const RVec bv = block_values(hdr, lu_values);
    pos_t s = hdr.num_pivots();
    for (pos_t k = hdr.num_elements(); k >= 1; --k) {
        const ElementView el = element_view(lu, hdr, bv, k);
        if (el.npiv == 1) {
            double t = v(s);
            const pos_t u = 1 + el.nl;
            for (pos_t j = 1; j <= el.nu; ++j) t -= el.e(u + j) * v(el.cols(j));
            v(s) = t / el.e(1);
            s -= 1;
        } else {
            s -= el.npiv;
            const RVec p = v.slice(s + 1, el.npiv);
            const RVec gu = g.slice(1, el.nu);
            for (pos_t j = 1; j <= el.nu; ++j) gu(j) = v(el.cols(j));
            blas::dgemv('N', el.npiv, el.nu, -1.0, el.e.ptr(el.u_first()), el.npiv, gu.ptr(1), 1, 1.0, p.ptr(1), 1);
            blas::dtrsv('U', 'N', 'N', el.npiv, el.e.ptr(1), el.lda(), p.ptr(1), 1);
        }
    }
}

// v := U'^-1 v: elements in pivot order; each pivot is divided out and then
// eliminated from the later columns it holds.
void upper_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
    const BlockHeader hdr(lu, header);
    const RVec bv = block_values(hdr, lu_values);
    const pos_t nlu = hdr.num_elements();
    pos_t r = 0;
    for (pos_t k = 1; k <= nlu; ++k) {
        const ElementView el = element_view(lu, hdr, bv, k);
        if (el.npiv == 1) {
            r += 1;
            const double vr = v(r) / el.e(1);
            v(r) = vr;
            const pos_t u = 1 + el.nl;
            for (pos_t j = 1; j <= el.nu; ++j) v(el.cols(j)) -= vr * el.e(u + j);
        } else {
            const RVec p = v.slice(r + 1, el.npiv);
            const RVec gu = g.slice(1, el.nu);
            blas::dtrsv('U', 'T', 'N', el.npiv, el.e.ptr(1), el.lda(), p.ptr(1), 1);
            for (pos_t j = 1; j <= el.nu; ++j) gu(j) = v(el.cols(j));
            blas::dgemv('T', el.npiv, el.nu, -1.0, el.e.ptr(el.u_first()), el.npiv, p.ptr(1), 1, 1.0, gu.ptr(1), 1);
            for (pos_t j = 1; j <= el.nu; ++j) v(el.cols(j)) = gu(j);
            r += el.npiv;
        }
    }
}

}  // namespace yb62
