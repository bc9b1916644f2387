// Storing the pivots of a frontal matrix as an LU element at the top of II
// and XX.
//
// The record is an LuElement (layout.h): its header (the front's largest
// column and row counts are filled in later for the front's first LU
// element), the nr L rows, the nc U columns and the son codes.  Real words:
// an (npiv+nr) x npiv column-major array (pivot block in pivot order, then
// the L multipliers of the contribution rows), then the npiv x nc U block.
#include <algorithm>

#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

// Saturating addition for the fill counts, which may exceed 32 bits.
void add_count(IVec info, int k, std::int64_t v) {
    info(k) = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(info(k)) + v, INT32_MAX));
}

}  // namespace

int store_lu_element(Kernel& K) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int n = K.n;
    const int npiv = K.npiv, nr = K.nr, nc = K.nc;
    const int sons = K.son_count;
    const std::int64_t int_words = lu_element_record_words(nr, nc, sons);
    const std::int64_t real_words = lu_element_value_count(npiv, nr, nc);
    if (real_words > INT32_MAX) {
        K.fail_real(K.xneed + real_words);
        return 0;
    }
    if (!ensure_space(K, int_words, real_words)) return 0;

    K.itail -= static_cast<int>(int_words);
    K.xtail -= static_cast<int>(real_words);
    K.raise_iuse(int_words);
    K.raise_ineed(int_words);
    K.raise_xuse(real_words);
    K.raise_xneed(real_words);
    K.add_active(real_words);

    const int E = K.itail;
    const LuElement el(ii, E);
    el.write_header(K.xtail, npiv, nc, nr, sons);
    int w = static_cast<int>(el.rows_first());
    for (int t = 1; t <= nr; ++t) ii(w++) = K.front_rows(t);
    for (int t = 1; t <= nc; ++t) ii(w++) = K.front_cols(t);
    auto son_code = [&](int e) {
        if (K.element_dead(e)) return e;
        if (K.wcol(e) == K.tag) return n + e;
        if (K.wrow(e) == K.tag) return 2 * n + e;
        return e;
    };
    if (K.flushed_son != 0) {
        ii(w++) = son_code(K.flushed_son);
        K.flushed_son = 0;
    }
    for (int e = K.son_head; e != 0;) {
        const int next = K.prs(e);
        ii(w++) = son_code(e);
        K.prs(e) = -1;
        e = next;
    }
    K.son_head = 0;
    K.son_count = 0;

    // Values: pivot columns (pivot rows from the bottom up, then the
    // contribution rows), then the U block of the contribution columns.
    const int fb = K.front_base;
    const int fdimc = K.fdimc, fdimr = K.fdimr;
    const int ld = npiv + nr;
    for (int j = 1; j <= npiv; ++j) {
        const int src = fb + (fdimr - j) * fdimc;
        const int dst = K.xtail + (j - 1) * ld;
        for (int i = 1; i <= npiv; ++i) xx(dst + i - 1) = xx(src + fdimc - i);
        for (int q = 0; q < nr; ++q) xx(dst + npiv + q) = xx(src + q);
    }
    const int ubase = K.xtail + npiv * ld;
    for (int j = 0; j < nc; ++j) {
        const int src = fb + j * fdimc;
        const int dst = ubase + j * npiv;
        for (int i = 1; i <= npiv; ++i) xx(dst + i - 1) = xx(src + fdimc - i);
    }

    K.wrow(K.front_name) = K.wcol(K.front_name) = K.dead;
    if (K.first_lu == 0) K.first_lu = E;
    ++K.lu_count;
    const std::int64_t tri = static_cast<std::int64_t>(npiv) * (npiv - 1) / 2;
    add_count(K.info, 10, static_cast<std::int64_t>(nr) * npiv + tri);
    add_count(K.info, 11, static_cast<std::int64_t>(nc) * npiv + tri);
    return E;
}

}  // namespace yb62::kernel
