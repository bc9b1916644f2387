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
// gathers them into g so that the BLAS works on contiguous storage.
// Elements of 2 to 4 pivots, the next most common, have loops of fixed
// size that keep the pivot entries in registers; they compute every entry
// in the same order as the general loops.  No pivot is tested for zero.
//
// With `check` set a kernel checks the block header (check_block_header) and
// each element record as its walk reaches them, before it reads anything
// they locate, and returns false at the first that does not hold; the solve
// entry then rejects the factors.  The record tests are those of
// check_lu_element, one compare and branch each for the counts, the
// record's extent and its values (taken only on damage), and the index
// lists and children codes four words at a time (ListCheck).

#include "sparse_lu/element_walk.h"
#include "sparse_lu/small_kernels.h"
#include "sparse_lu/solve.h"

// Each kernel is compiled twice, for the baseline instruction set and for
// AVX2, and the loader picks the one the processor runs.  Both compute every
// value by the same operations in the same order (AVX2 brings no fused
// multiply-add); the AVX2 encoding only takes fewer instructions.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define YB62_KERNEL_CLONES gnu::target_clones("avx2", "default")
#else
#define YB62_KERNEL_CLONES
#endif

namespace yb62 {

namespace {

using element_walk::BlockWalk;
using element_walk::Element;
using element_walk::gather_subtract;
using element_walk::gathered_dot;
using element_walk::scatter_update;

// The L part of an element of NP pivots, NP small: the unit triangle on the
// pivot entries p, then the update of the element's rows, entry by entry in
// pivot order as the column updates would give.
template <int NP>
inline void lower_fixed(const Element& el, double* p, double* x) {
    dense::small::trsv_lower_unit(NP, el.e, el.lda(), p);
    double pv[NP];
    for (int j = 0; j < NP; ++j) pv[j] = -p[j];
    const double* l = el.l_block();
    const pos_t lda = el.lda();
    for (int i = 0; i < el.nl; ++i) {
        double t = x[el.rows[i] - 1];
        for (int j = 0; j < NP; ++j) t += pv[j] * l[i + j * lda];
        x[el.rows[i] - 1] = t;
    }
}

// The U part of an element of NP pivots, NP small: the update of the pivot
// entries p column after column (held in registers), then the triangle.
template <int NP>
inline void upper_fixed(const Element& el, const double* x, double* p) {
    double pv[NP];
    for (int i = 0; i < NP; ++i) pv[i] = p[i];
    const double* u = el.u_block();
    for (int j = 0; j < el.nu; ++j) {
        const double t = -x[el.cols[j] - 1];
        const double* uj = u + pos_t(j) * NP;
        for (int i = 0; i < NP; ++i) pv[i] += t * uj[i];
    }
    for (int i = 0; i < NP; ++i) p[i] = pv[i];
    dense::small::trsv_upper(NP, el.e, el.lda(), p);
}

// The L part of an element of any number of pivots, p its pivot entries of
// x (out of line: the walks' loops keep their registers for the common
// small elements).
[[gnu::noinline]] void lower_element(const std::int32_t* rec, const double* values, double* x, double* p, RVec g) {
    const Element el = Element::of(rec, values);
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
}

// The U part of an element of any number of pivots, p its pivot entries of x.
[[gnu::noinline]] void upper_element(const std::int32_t* rec, const double* values, const double* x, double* p,
                                     RVec g) {
    const Element el = Element::of(rec, values);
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

// The L' part of an element of NP pivots, NP small: the NP sums over the
// element's rows in one pass (each in the four-way order of gathered_dot),
// taken off the pivot entries p, then the unit triangle.
template <int NP>
inline void lower_transpose_fixed(const Element& el, const double* x, double* p) {
    const double* l = el.l_block();
    const pos_t lda = el.lda();
    const std::int32_t* rows = el.rows;
    const int nl = el.nl;
    double acc[NP][4] = {};
    int i = 0;
    for (; i + 4 <= nl; i += 4) {
        const double v0 = x[rows[i] - 1], v1 = x[rows[i + 1] - 1], v2 = x[rows[i + 2] - 1], v3 = x[rows[i + 3] - 1];
        for (int j = 0; j < NP; ++j) {
            const double* lj = l + j * lda + i;
            acc[j][0] += lj[0] * v0;
            acc[j][1] += lj[1] * v1;
            acc[j][2] += lj[2] * v2;
            acc[j][3] += lj[3] * v3;
        }
    }
    double sum[NP];
    for (int j = 0; j < NP; ++j) sum[j] = (acc[j][0] + acc[j][1]) + (acc[j][2] + acc[j][3]);
    for (; i < nl; ++i) {
        const double v = x[rows[i] - 1];
        for (int j = 0; j < NP; ++j) sum[j] += l[j * lda + i] * v;
    }
    for (int j = 0; j < NP; ++j) p[j] -= sum[j];
    dense::small::trsv_lower_unit_t(NP, el.e, el.lda(), p);
}

// The U' part of an element of NP pivots, NP small: the triangle on the
// pivot entries p, then their products with each U column (fixed_dot's
// order) taken off the column's entry.
template <int NP>
inline void upper_transpose_fixed(const Element& el, double* x, double* p) {
    dense::small::trsv_upper_t(NP, el.e, el.lda(), p);
    double pv[NP];
    for (int i = 0; i < NP; ++i) pv[i] = p[i];
    const double* u = el.u_block();
    for (int j = 0; j < el.nu; ++j) x[el.cols[j] - 1] -= dense::small::fixed_dot(NP, u + pos_t(j) * NP, pv);
}

// The L' part of an element of any number of pivots.
[[gnu::noinline]] void lower_transpose_element(const std::int32_t* rec, const double* values, const double* x,
                                               double* p, RVec g) {
    const Element el = Element::of(rec, values);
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

// The U' part of an element of any number of pivots.
[[gnu::noinline]] void upper_transpose_element(const std::int32_t* rec, const double* values, double* x, double* p,
                                               RVec g) {
    const Element el = Element::of(rec, values);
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
}

// v := L^-1 v for the block whose header is at `header` of `lu`: elements in
// pivot order, each eliminating its pivots from the later rows it holds.
template <bool Check>
[[gnu::always_inline]] inline bool lower_walk(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g) {
    BlockWalk<Check> b;
    if (!b.start(lu, header, lu_values, v.size())) return false;
    double* x = v.data();
    pos_t r = 0;  // pivots passed
    for (pos_t k = 1; k <= b.nlu; ++k) {
        Element el;
        if (!b.element(k, el)) return false;
        if (el.npiv == 1) {
            scatter_update(el.nl, x[r], el.e + 1, el.rows, x);
            r += 1;
            continue;
        }
        double* p = x + r;
        if (el.npiv == 2 && !el.gathered(el.nl))
            lower_fixed<2>(el, p, x);
        else if (el.npiv == 3 && !el.gathered(el.nl))
            lower_fixed<3>(el, p, x);
        else if (el.npiv == 4 && !el.gathered(el.nl))
            lower_fixed<4>(el, p, x);
        else
            lower_element(el.rec, b.values, x, p, g);
        r += el.npiv;
    }
    return b.finish();
}

// v := L'^-1 v: elements in reverse order, counting the pivots down from
// the block's pivot count.
template <bool Check>
[[gnu::always_inline]] inline bool lower_transpose_walk(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g) {
    BlockWalk<Check> b;
    if (!b.start(lu, header, lu_values, v.size())) return false;
    double* x = v.data();
    pos_t s = b.npivots;
    for (pos_t k = b.nlu; k >= 1; --k) {
        Element el;
        if (!b.element(k, el)) return false;
        if (el.npiv == 1) {
            x[s - 1] = gather_subtract(x[s - 1], el.nl, el.e + 1, el.rows, x);
            s -= 1;
            continue;
        }
        s -= el.npiv;
        double* p = x + s;
        if (el.npiv == 2 && !el.gathered(el.nl))
            lower_transpose_fixed<2>(el, x, p);
        else if (el.npiv == 3 && !el.gathered(el.nl))
            lower_transpose_fixed<3>(el, x, p);
        else if (el.npiv == 4 && !el.gathered(el.nl))
            lower_transpose_fixed<4>(el, x, p);
        else
            lower_transpose_element(el.rec, b.values, x, p, g);
    }
    return b.finish();
}

// v := U^-1 v: elements in reverse order; each pivot row takes off its U
// columns' share and is divided by its pivot.
template <bool Check>
[[gnu::always_inline]] inline bool upper_walk(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g) {
    BlockWalk<Check> b;
    if (!b.start(lu, header, lu_values, v.size())) return false;
    double* x = v.data();
    pos_t s = b.npivots;
    for (pos_t k = b.nlu; k >= 1; --k) {
        Element el;
        if (!b.element(k, el)) return false;
        if (el.npiv == 1) {
            x[s - 1] = gather_subtract(x[s - 1], el.nu, el.e + 1 + el.nl, el.cols, x) / el.e[0];
            s -= 1;
            continue;
        }
        s -= el.npiv;
        double* p = x + s;
        if (el.npiv == 2 && !el.gathered(el.nu))
            upper_fixed<2>(el, x, p);
        else if (el.npiv == 3 && !el.gathered(el.nu))
            upper_fixed<3>(el, x, p);
        else if (el.npiv == 4 && !el.gathered(el.nu))
            upper_fixed<4>(el, x, p);
        else
            upper_element(el.rec, b.values, x, p, g);
    }
    return b.finish();
}

// v := U'^-1 v: elements in pivot order; each pivot is divided out and then
// eliminated from the later columns it holds.
template <bool Check>
[[gnu::always_inline]] inline bool upper_transpose_walk(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g) {
    BlockWalk<Check> b;
    if (!b.start(lu, header, lu_values, v.size())) return false;
    double* x = v.data();
    pos_t r = 0;
    for (pos_t k = 1; k <= b.nlu; ++k) {
        Element el;
        if (!b.element(k, el)) return false;
        if (el.npiv == 1) {
            const double vr = x[r] / el.e[0];
            x[r] = vr;
            scatter_update(el.nu, vr, el.e + 1 + el.nl, el.cols, x);
            r += 1;
            continue;
        }
        double* p = x + r;
        if (el.npiv == 2 && !el.gathered(el.nu))
            upper_transpose_fixed<2>(el, x, p);
        else if (el.npiv == 3 && !el.gathered(el.nu))
            upper_transpose_fixed<3>(el, x, p);
        else if (el.npiv == 4 && !el.gathered(el.nu))
            upper_transpose_fixed<4>(el, x, p);
        else
            upper_transpose_element(el.rec, b.values, x, p, g);
        r += el.npiv;
    }
    return b.finish();
}

}  // namespace

[[YB62_KERNEL_CLONES]] bool lower_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check) {
    return check ? lower_walk<true>(lu, header, lu_values, v, g) : lower_walk<false>(lu, header, lu_values, v, g);
}

[[YB62_KERNEL_CLONES]] bool lower_transpose_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check) {
    return check ? lower_transpose_walk<true>(lu, header, lu_values, v, g)
                 : lower_transpose_walk<false>(lu, header, lu_values, v, g);
}

[[YB62_KERNEL_CLONES]] bool upper_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check) {
    return check ? upper_walk<true>(lu, header, lu_values, v, g) : upper_walk<false>(lu, header, lu_values, v, g);
}

[[YB62_KERNEL_CLONES]] bool upper_transpose_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check) {
    return check ? upper_transpose_walk<true>(lu, header, lu_values, v, g)
                 : upper_transpose_walk<false>(lu, header, lu_values, v, g);
}

}  // namespace yb62
