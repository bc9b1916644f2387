// Storing the pivots of a frontal matrix as an LU element at the top of II
// and XX.
//
// The record is an LuElement (layout.h): its header (the front's largest
// column and row counts are filled in later for the front's first LU
// element), the nr L rows, the nc U columns and the son codes.  Real words:
// an (npiv+nr) x npiv column-major array (pivot block in pivot order, then
// the L multipliers of the contribution rows), then the npiv x nc U block.
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

// Saturating addition for the fill counts, which may exceed 32 bits.
void add_count(IVec info, int k, std::int64_t v) { info(k) = cap_int32(static_cast<std::int64_t>(info(k)) + v); }

}  // namespace

int store_lu_element(Kernel& K) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int n = K.n;
    const int npiv = K.front.npiv, nr = K.front.nr, nc = K.front.nc;
    const int sons = K.front.son_count;
    const std::int64_t int_words = lu_element_record_words(nr, nc, sons);
    const std::int64_t real_words = lu_element_value_count(npiv, nr, nc);
    if (real_words > INT32_MAX) {
        K.fail_real(K.ws.xneed + real_words);
        return 0;
    }
    if (!ensure_space(K, int_words, real_words)) return 0;

    K.ws.itail -= static_cast<int>(int_words);
    K.ws.xtail -= static_cast<int>(real_words);
    K.raise_iuse(int_words);
    K.raise_ineed(int_words);
    K.raise_xuse(real_words);
    K.raise_xneed(real_words);
    K.add_active(real_words);

    const int E = K.ws.itail;
    const LuElement el(ii, E);
    el.write_header(K.ws.xtail, npiv, nc, nr, sons);
    int w = static_cast<int>(el.rows_first());
    for (int t = 1; t <= nr; ++t) ii(w++) = K.front_row(t);
    for (int t = 1; t <= nc; ++t) ii(w++) = K.front_col(t);
    auto son_code = [&](int e) {
        if (K.element_dead(e)) return e;
        if (K.rows_outside(e) == K.elim.tag) return n + e;
        if (K.cols_outside(e) == K.elim.tag) return 2 * n + e;
        return e;
    };
    if (K.front.flushed_son != 0) {
        ii(w++) = son_code(K.front.flushed_son);
        K.front.flushed_son = 0;
    }
    for (int e = K.front.son_head; e != 0;) {
        const int next = K.next_son(e);
        ii(w++) = son_code(e);
        K.next_son(e) = -1;
        e = next;
    }
    K.front.son_head = 0;
    K.front.son_count = 0;

    // Values: pivot columns (pivot rows from the bottom up, then the
    // contribution rows), then the U block of the contribution columns.
    const int fdimc = K.front.fdimc, fdimr = K.front.fdimr;
    const int ld = npiv + nr;
    const double* const fb = xx.ptr(K.front.base);
    double* const out = xx.ptr(K.ws.xtail);
    for (int j = 1; j <= npiv; ++j) {
        const double* const src = fb + static_cast<std::int64_t>(fdimr - j) * fdimc;
        double* const dst = out + static_cast<std::int64_t>(j - 1) * ld;
        for (int i = 1; i <= npiv; ++i) dst[i - 1] = src[fdimc - i];
        for (int q = 0; q < nr; ++q) dst[npiv + q] = src[q];
    }
    double* const ubase = out + static_cast<std::int64_t>(npiv) * ld;
    if (npiv == 1) {  // most fronts along a preorder: one pivot row
        for (int j = 0; j < nc; ++j) ubase[j] = fb[static_cast<std::int64_t>(j) * fdimc + fdimc - 1];
    } else {
        for (int j = 0; j < nc; ++j) {
            const double* const src = fb + static_cast<std::int64_t>(j) * fdimc;
            double* const dst = ubase + static_cast<std::int64_t>(j) * npiv;
            for (int i = 1; i <= npiv; ++i) dst[i - 1] = src[fdimc - i];
        }
    }

    K.cols_outside(K.front.name) = K.rows_outside(K.front.name) = K.elim.dead;
    if (K.front.first_lu == 0) K.front.first_lu = E;
    ++K.elim.lu_count;
    const std::int64_t tri = static_cast<std::int64_t>(npiv) * (npiv - 1) / 2;
    add_count(K.info, 10, static_cast<std::int64_t>(nr) * npiv + tri);
    add_count(K.info, 11, static_cast<std::int64_t>(nc) * npiv + tri);
    return E;
}

}  // namespace yb62::kernel
