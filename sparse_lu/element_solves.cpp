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
// check_lu_element, gathered into two branch-free groups per element (the
// counts and the record's extent, then its values, index lists and
// children).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/small_kernels.h"
#include "sparse_lu/solve.h"

namespace yb62 {

namespace {

// What the kernels read of one LU element, as raw 0-based pointers.
struct Element {
    int npiv;
    int nl;                    // rows of the L part
    int nu;                    // columns of the U part
    const std::int32_t* rows;  // block-local (1-based) row indices of the L part
    const std::int32_t* cols;  // block-local (1-based) column indices of the U part
    const double* e;           // the element's values, E(1) first
    const std::int32_t* rec;   // the record

    // The element whose record starts at rec, values relative to `values`.
    static Element of(const std::int32_t* rec, const double* values) {
        Element el;
        el.npiv = rec[1];
        el.nu = rec[2];
        el.nl = rec[3];
        el.rows = rec + kLuElementHeaderWords;
        el.cols = el.rows + el.nl;
        el.e = values + (pos_t(rec[0]) - 1);
        el.rec = rec;
        return el;
    }

    int lda() const { return npiv + nl; }
    const double* l_block() const { return e + npiv; }                           // nl x npiv, ld lda
    const double* u_block() const { return e + lu_element_u_offset(npiv, nl); }  // npiv x nu, ld npiv
    // Whether the update goes through the gather space and the BLAS.
    bool gathered(int other) const { return std::int64_t(other) * npiv > dense::kGemvCutover; }
};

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

// x[idx[i]-1] -= s*a[i] for i < m in turn: a single pivot's update of the
// entries it reaches (two per round, each rounded as on its own).
inline void scatter_update(int m, double s, const double* a, const std::int32_t* idx, double* x) {
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        x[idx[i] - 1] -= s * a[i];
        x[idx[i + 1] - 1] -= s * a[i + 1];
    }
    if (i < m) x[idx[i] - 1] -= s * a[i];
}

// t - a[0]*x[idx[0]-1] - a[1]*x[idx[1]-1] - ... subtracted term by term in
// index order: a single pivot's row or column taken off its entry.
inline double gather_subtract(double t, int m, const double* a, const std::int32_t* idx, const double* x) {
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        t -= a[i] * x[idx[i] - 1];
        t -= a[i + 1] * x[idx[i + 1] - 1];
    }
    if (i < m) t -= a[i] * x[idx[i] - 1];
    return t;
}

// Whether every idx[k], k < m, lies in 1..nb (nb < 2^31), branch-free.  For
// v in 1..nb both v-1 and nb-v lie in 0..nb-1; for any other 32-bit v one of
// them, taken modulo 2^32, has its top bit set.  Four at a time where SSE2
// is at hand, the last four overlapping the previous ones.
inline bool indices_in_range(const std::int32_t* idx, pos_t m, std::uint32_t nb) {
#if defined(__SSE2__)
    if (m >= 4) {
        const __m128i one = _mm_set1_epi32(1), top = _mm_set1_epi32(std::int32_t(nb));
        __m128i acc = _mm_setzero_si128();
        auto add = [&](const std::int32_t* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            acc = _mm_or_si128(acc, _mm_or_si128(_mm_sub_epi32(v, one), _mm_sub_epi32(top, v)));
        };
        for (pos_t k = 0; k + 4 <= m; k += 4) add(idx + k);
        add(idx + m - 4);
        return _mm_movemask_ps(_mm_castsi128_ps(acc)) == 0;
    }
#endif
    std::uint32_t bad = 0;
    for (pos_t k = 0; k < m; ++k) bad |= (std::uint32_t(idx[k]) - 1u) | (nb - std::uint32_t(idx[k]));
    return (bad >> 31) == 0;
}

// The walk over the elements of one block, on raw pointers.  With Check the
// header and every element record are tested before anything they locate
// is read; the tests are those of check_block_header and check_lu_element
// (the values lie in lu_values, the records in lu), evaluated without a
// branch per condition.
template <bool Check>
struct BlockWalk {
    const std::int32_t* records = nullptr;  // the word at the record base
    const std::int32_t* offsets = nullptr;  // element pointers, element 1 first
    const double* values = nullptr;         // the block's first value
    pos_t nlu = 0;                          // elements
    pos_t npivots = 0;                      // pivots of the block
    pos_t nb = 0;                           // order of the block
    pos_t record_room = 0;                  // last possible record position less the record base
    pos_t value_room = 0;                   // value words from the block's first to the last
    pos_t pivots_left = 0;                  // pivots not yet accounted for by checked elements

    // Locates the block (checking its header first when checking).
    bool start(IVec lu, pos_t header, RVec lu_values, pos_t order) {
        nb = order;
        const BlockHeader hdr(lu, header);
        if constexpr (Check) {
            BlockBounds bounds;
            bounds.lu_first = 1;
            bounds.lu_last = lu.size();
            bounds.x0 = 1;
            bounds.k2 = lu_values.size();
            bounds.full = true;
            pos_t value_base = 0;
            if (!check_block_header(lu, bounds, header, nb, value_base)) return false;
            value_room = bounds.k2 - value_base + 1;
            record_room = bounds.lu_last - (kLuElementHeaderWords - 1) - hdr.record_base();
        }
        nlu = hdr.num_elements();
        npivots = hdr.num_pivots();
        pivots_left = npivots;
        // No record fits: every element fails the position test.
        if (Check && nlu > 0 && record_room < 0) return false;
        records = lu.ptr(hdr.record_base());
        offsets = lu.ptr(header + kBlockHeaderWords);
        values = lu_values.ptr(hdr.value_base());
        return true;
    }

    // Element k (1-based, any order of visits) into el; with Check false
    // when its record does not hold.
    bool element(pos_t k, Element& el) {
        const pos_t off = pos_t(offsets[k - 1]) - 1;  // record position less the record base
        if constexpr (Check) {
            if (std::uint64_t(off) > std::uint64_t(record_room)) return false;
        }
        const std::int32_t* rec = records + off;
        if constexpr (Check) {
            const pos_t npiv = rec[1], nu = rec[2], nl = rec[3], nch = rec[4];
            // npiv in 1..(pivots left), the counts in range, the record inside lu.
            const bool bad = (std::uint64_t(npiv - 1) >= std::uint64_t(pivots_left)) |
                             (std::uint64_t(nu) > std::uint64_t(nb)) | (std::uint64_t(nl) > std::uint64_t(nb)) |
                             (std::uint64_t(nch) > std::uint64_t(3 * nb)) | (off + nl + nu + nch > record_room);
            if (bad) return false;
            const std::int32_t* idx = rec + kLuElementHeaderWords;
            // The values: first word in the block's value range, and all of
            // them before its end (the count is at least npiv).
            const pos_t first = pos_t(rec[0]) - 1;
            // Negative when a test fails (no term can overflow: every count
            // is now at most 3*nb).
            pos_t sign = first | (value_room - 1 - first) | (value_room - first - (npiv + nl + nu) * npiv);
            // Children: codes 1..3*nb naming earlier elements.
            const std::int32_t* child = idx + nl + nu;
            bool wrong = sign < 0;
            for (pos_t c = 0; c < nch; ++c) {
                const pos_t t = pos_t(child[c]) - 1;  // 0..3*nb-1 when valid
                pos_t m1 = t;                         // the element it names, less one
                m1 -= m1 >= nb ? nb : 0;
                m1 -= m1 >= nb ? nb : 0;
                wrong |= (std::uint64_t(t) >= std::uint64_t(3 * nb)) | (std::uint64_t(m1) >= std::uint64_t(k - 1));
            }
            if (wrong | !indices_in_range(idx, nl + nu, std::uint32_t(nb))) return false;
            pivots_left -= npiv;
        }
        el = Element::of(rec, values);
        return true;
    }

    // Whether the checked elements account for the block's pivots.
    bool finish() const {
        if constexpr (Check) return pivots_left == 0;
        return true;
    }
};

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
bool lower_walk(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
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
bool lower_transpose_walk(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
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
bool upper_walk(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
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
bool upper_transpose_walk(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g) {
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

bool lower_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    return check ? lower_walk<true>(lu, header, lu_values, v, g) : lower_walk<false>(lu, header, lu_values, v, g);
}

bool lower_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    return check ? lower_transpose_walk<true>(lu, header, lu_values, v, g)
                 : lower_transpose_walk<false>(lu, header, lu_values, v, g);
}

bool upper_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    return check ? upper_walk<true>(lu, header, lu_values, v, g) : upper_walk<false>(lu, header, lu_values, v, g);
}

bool upper_transpose_solve(IVec lu, pos_t header, RVec lu_values, RVec v, RVec g, bool check) {
    return check ? upper_transpose_walk<true>(lu, header, lu_values, v, g)
                 : upper_transpose_walk<false>(lu, header, lu_values, v, g);
}

}  // namespace yb62
