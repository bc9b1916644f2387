// Factor layout: positions of the regions and the consistency checks.
#include "sparse_lu/layout.h"

#include "sparse_lu/factor_passes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The long passes over the integer regions (permutations, off-diagonal
// part, block ranges) take eight words a compare where the processor has
// AVX2; the other tests keep to the baseline instruction set.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define YB62_RANGES_AVX2 1
#endif

namespace yb62 {

// Counts each region down from `end` by the lengths of those above it. With end = 100, n = 10 and
// nblks = 3, other data start at 94, the row permutation at 84, the column permutation at 74, the
// off-diagonal row pointers (11 words) at 63, the block ranges (4 words) at 59 and the block
// pointers at 56, which leaves 55 as the last word for the LU pattern.
TrailingRegions trailing_regions(pos_t end, int n, int nblks) {
    TrailingRegions t;
    const pos_t nn = n;
    t.end = end;
    t.other_data = end - 6;
    t.row_perm = end - nn - 6;
    t.col_perm = end - 2 * nn - 6;
    if (nblks > 1) {
        const pos_t nb = nblks;
        t.offdiag_rowptr = end - 3 * nn - 7;
        t.block_range = end - 3 * nn - 8 - nb;
        t.block_ptr = end - 3 * nn - 8 - 2 * nb;
        t.lu_last = end - 3 * nn - 9 - 2 * nb;
        t.first = t.block_ptr;
    } else {
        // A single block stores no block tables, so their three positions stay 0 and must not be
        // used unless nblks > 1.
        t.lu_last = end - 2 * nn - 7;
        t.first = t.col_perm;
    }
    return t;
}

bool read_factor_layout(CIVec index, CIVec keep, int n, pos_t lvalue, pos_t lindex, LayoutScope scope,
                        FactorLayout& out) {
    out = FactorLayout{};
    out.n = n;
    out.k1 = keep(1);
    out.k2 = keep(2);
    out.k3 = keep(3);
    out.k4 = keep(4);
    out.k5 = keep(5);
    const bool full = scope == LayoutScope::Full;

    bool keep_ok = out.k4 >= 1 && out.k5 - 6 >= out.k4 && out.k5 <= lindex && out.k5 <= index.size();
    if (full) {
        keep_ok = keep_ok && out.k1 >= 1 && out.k1 <= out.k2 && out.k2 <= lvalue && out.k3 >= 1 &&
                  out.k3 <= out.k4 && out.k4 <= out.k5;
    }
    if (!keep_ok) return false;

    const OtherData d = read_other_data(index, out.k5);
    out.transa = d.transa;
    out.nzoff = d.nzoff;
    out.nblks = d.nblks;
    out.preserved = d.preserved;
    out.ne_prime = d.ne_prime;
    out.stored_n = d.n;
    out.ne_given = d.ne_given;
    out.other_data_read = true;

    bool ok = out.stored_n == n && n >= 1 && out.ne_prime >= 1 && out.nblks >= 1 && out.nblks <= n;
    if (!ok) return false;
    out.top = trailing_regions(out.k5, n, out.nblks);
    ok = out.k4 <= out.top.lu_last;
    if (full) {
        ok = ok && out.nzoff >= 0 && out.x0() <= out.k2 && out.k4 == out.implied_k4();
    }
    return ok;
}

namespace {

bool in_range(pos_t v, pos_t lo, pos_t hi) { return v >= lo && v <= hi; }

#if defined(YB62_RANGES_AVX2)
bool have_avx2() { return __builtin_cpu_supports("avx2"); }

#define YB62_AVX2 gnu::target("avx2"), gnu::always_inline
[[YB62_AVX2]] inline __m256i load8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Lanes where p[j] + shift > top (signed): the words outside the range.
[[YB62_AVX2]] inline __m256i outside8(const std::int32_t* p, __m256i shift, __m256i top) {
    return _mm256_cmpgt_epi32(_mm256_add_epi32(load8(p), shift), top);
}
// Lanes where p[j] > p[j+1].
[[YB62_AVX2]] inline __m256i drops8(const std::int32_t* p) { return _mm256_cmpgt_epi32(load8(p), load8(p + 1)); }
#undef YB62_AVX2

// words_in_range for n >= 16 with AVX2: thirty-two words a round, the
// last sixteen overlapping the previous ones.
[[gnu::target("avx2")]] bool words_in_range_avx2(const std::int32_t* p, pos_t n, std::int32_t lo, std::int32_t hi) {
    const std::uint32_t flip = 0x80000000u, span = std::uint32_t(hi) - std::uint32_t(lo);
    const __m256i shift = _mm256_set1_epi32(std::int32_t(flip - std::uint32_t(lo)));
    const __m256i top = _mm256_set1_epi32(std::int32_t(span ^ flip));
    __m256i a0 = outside8(p + n - 16, shift, top), a1 = outside8(p + n - 8, shift, top);
    pos_t k = 0;
    for (; k + 32 < n; k += 32) {
        a0 = _mm256_or_si256(a0, _mm256_or_si256(outside8(p + k, shift, top), outside8(p + k + 16, shift, top)));
        a1 = _mm256_or_si256(a1, _mm256_or_si256(outside8(p + k + 8, shift, top), outside8(p + k + 24, shift, top)));
    }
    if (k + 16 < n) {
        a0 = _mm256_or_si256(a0, outside8(p + k, shift, top));
        a1 = _mm256_or_si256(a1, outside8(p + k + 8, shift, top));
    }
    const __m256i any = _mm256_or_si256(a0, a1);
    return _mm256_testz_si256(any, any) != 0;
}

// non_decreasing for m >= 16 with AVX2, in the same pattern.
[[gnu::target("avx2")]] bool non_decreasing_avx2(const std::int32_t* p, pos_t m) {
    __m256i a0 = drops8(p + m - 16), a1 = drops8(p + m - 8);
    pos_t k = 0;
    for (; k + 32 < m; k += 32) {
        a0 = _mm256_or_si256(a0, _mm256_or_si256(drops8(p + k), drops8(p + k + 16)));
        a1 = _mm256_or_si256(a1, _mm256_or_si256(drops8(p + k + 8), drops8(p + k + 24)));
    }
    if (k + 16 < m) {
        a0 = _mm256_or_si256(a0, drops8(p + k));
        a1 = _mm256_or_si256(a1, drops8(p + k + 8));
    }
    const __m256i any = _mm256_or_si256(a0, a1);
    return _mm256_testz_si256(any, any) != 0;
}

// One round of block_ranges_and_singletons_avx2: blocks b .. b+7 into the
// blocks' faults (sign bits of bad) and rises (all bits of rising).
[[gnu::target("avx2"), gnu::always_inline]] inline void block_round8(const std::int32_t* br, const std::int32_t* bptr,
                                                                     __m256i t, __m256i& bad, __m256i& rising) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i a0 = load8(br), a1 = load8(br + 1), v = load8(bptr);
    rising = _mm256_and_si256(rising, _mm256_cmpgt_epi32(a1, a0));
    const __m256i single = _mm256_cmpeq_epi32(_mm256_sub_epi32(a1, a0), one);
    const __m256i outside = _mm256_or_si256(_mm256_sub_epi32(v, one), _mm256_sub_epi32(t, v));
    bad = _mm256_or_si256(bad, _mm256_and_si256(single, outside));
}

// block_ranges_and_singletons for nblks >= 8 with AVX2: eight blocks a
// round, the last eight overlapping.
[[gnu::target("avx2")]] bool block_ranges_and_singletons_avx2(const std::int32_t* br, const std::int32_t* bptr,
                                                              pos_t nblks, std::uint32_t top) {
    const __m256i t = _mm256_set1_epi32(std::int32_t(top));
    __m256i bad = _mm256_setzero_si256(), rising = _mm256_set1_epi32(-1);
    for (pos_t b = 0; b + 8 < nblks; b += 8) block_round8(br + b, bptr + b, t, bad, rising);
    block_round8(br + nblks - 8, bptr + nblks - 8, t, bad, rising);
    return _mm256_movemask_ps(_mm256_castsi256_ps(bad)) == 0 && _mm256_movemask_ps(_mm256_castsi256_ps(rising)) == 0xff;
}
#endif

// p[k+1] > p[k] (strict) or p[k+1] >= p[k] for every k < m, branch-free;
// four pairs at a time where SSE2 is at hand, the last four overlapping.
bool increasing(const std::int32_t* p, pos_t m, bool strict) {
#if defined(__SSE2__)
    if (m >= 4) {
        // Strict: bad where p[k] >= p[k+1], that is not p[k+1] > p[k].
        __m128i acc = _mm_setzero_si128();
        const __m128i all = _mm_set1_epi32(-1);
        auto add = [&](pos_t k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
            acc = _mm_or_si128(acc, strict ? _mm_xor_si128(_mm_cmpgt_epi32(b, a), all) : _mm_cmpgt_epi32(a, b));
        };
        for (pos_t k = 0; k + 4 <= m; k += 4) add(k);
        add(m - 4);
        return _mm_movemask_epi8(acc) == 0;
    }
#endif
    std::uint32_t bad = 0;
    if (strict) {
        for (pos_t k = 0; k < m; ++k) bad |= std::uint32_t(p[k + 1] <= p[k]);
    } else {
        for (pos_t k = 0; k < m; ++k) bad |= std::uint32_t(p[k + 1] < p[k]);
    }
    return bad == 0;
}

// Checks one block of order nb whose header is at absolute position h.
bool validate_block(CIVec index, const FactorLayout& L, pos_t h, int nb, bool full) {
    BlockBounds b;
    b.lu_first = L.k4;
    b.lu_last = L.top.lu_last;
    b.x0 = L.x0();
    b.k2 = L.k2;
    b.full = full;
    pos_t value_base = 0;
    if (!check_block_header(index, b, h, nb, value_base)) return false;
    const CBlockHeader hdr(index, h);
    const pos_t ne = hdr.num_elements();
    const ElementBounds eb(hdr, b, nb);
    pos_t pivots = 0;
    for (pos_t e = 1; e <= ne; ++e)
        if (!check_lu_element(index, b, hdr, eb, e, value_base, pivots)) return false;
    return pivots == hdr.num_pivots();
}

}  // namespace

namespace factor_passes {

// all_in_range for the long passes (permutations, off-diagonal columns):
// sixteen words a round, p[k]-lo taken to the signed order by one addition
// (adding 2^31 - lo flips the top bit of p[k]-lo), the last eight
// overlapping the previous ones.
bool words_in_range(const std::int32_t* p, pos_t n, std::int32_t lo, std::int32_t hi, bool wide) {
#if defined(YB62_RANGES_AVX2)
    if (wide && n >= 16 && have_avx2()) return words_in_range_avx2(p, n, lo, hi);
#endif
#if defined(__SSE2__)
    if (n >= 8) {
        const std::uint32_t flip = 0x80000000u, span = std::uint32_t(hi) - std::uint32_t(lo);
        const __m128i shift = _mm_set1_epi32(std::int32_t(flip - std::uint32_t(lo)));
        const __m128i top = _mm_set1_epi32(std::int32_t(span ^ flip));
        auto above = [&](const std::int32_t* q) {
            return _mm_cmpgt_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), shift), top);
        };
        __m128i a0 = above(p + n - 8), a1 = above(p + n - 4);
        pos_t k = 0;
        for (; k + 16 < n; k += 16) {
            const __m128i b0 = _mm_or_si128(above(p + k), above(p + k + 8));
            const __m128i b1 = _mm_or_si128(above(p + k + 4), above(p + k + 12));
            a0 = _mm_or_si128(a0, b0);
            a1 = _mm_or_si128(a1, b1);
        }
        if (k + 8 < n) {
            a0 = _mm_or_si128(a0, above(p + k));
            a1 = _mm_or_si128(a1, above(p + k + 4));
        }
        return _mm_movemask_epi8(_mm_or_si128(a0, a1)) == 0;
    }
#endif
    return all_in_range(p, n, lo, hi);
}

// p[k+1] >= p[k] for every k < m: increasing(p, m, false) sixteen pairs a
// round, the last eight overlapping, for the long pass over the
// off-diagonal row pointers.
bool non_decreasing(const std::int32_t* p, pos_t m, bool wide) {
#if defined(YB62_RANGES_AVX2)
    if (wide && m >= 16 && have_avx2()) return non_decreasing_avx2(p, m);
#endif
#if defined(__SSE2__)
    if (m >= 8) {
        auto drops = [&](pos_t k) {
            return _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1)));
        };
        __m128i a0 = drops(m - 8), a1 = drops(m - 4);
        pos_t k = 0;
        for (; k + 16 < m; k += 16) {
            a0 = _mm_or_si128(a0, _mm_or_si128(drops(k), drops(k + 8)));
            a1 = _mm_or_si128(a1, _mm_or_si128(drops(k + 4), drops(k + 12)));
        }
        if (k + 8 < m) {
            a0 = _mm_or_si128(a0, drops(k));
            a1 = _mm_or_si128(a1, drops(k + 4));
        }
        return _mm_movemask_epi8(_mm_or_si128(a0, a1)) == 0;
    }
#endif
    return increasing(p, m, false);
}

// Whether the block ranges br[0..nblks] strictly increase and, for the
// blocks b of order br[b+1]-br[b] = 1, the pointer bptr[b] lies in
// 1..room+1, room < 2^31 - 1, in one branch-free pass.  For v in 1..room+1
// both v-1 and room+1-v lie in 0..room; for any other 32-bit v one of them,
// taken modulo 2^32, has its top bit set.  Four blocks at a time where SSE2
// is at hand, the last four overlapping.
bool block_ranges_and_singletons(const std::int32_t* br, const std::int32_t* bptr, pos_t nblks, pos_t room, bool wide) {
    const std::uint32_t top = std::uint32_t(room) + 1u;
#if defined(YB62_RANGES_AVX2)
    if (wide && nblks >= 8 && have_avx2()) return block_ranges_and_singletons_avx2(br, bptr, nblks, top);
#endif
#if defined(__SSE2__)
    if (nblks >= 4) {
        const __m128i one = _mm_set1_epi32(1), t = _mm_set1_epi32(std::int32_t(top)), all = _mm_set1_epi32(-1);
        __m128i acc = _mm_setzero_si128();
        auto add = [&](pos_t b) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(br + b));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(br + b + 1));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bptr + b));
            const __m128i not_increasing = _mm_xor_si128(_mm_cmpgt_epi32(a1, a0), all);
            const __m128i single = _mm_cmpeq_epi32(_mm_sub_epi32(a1, a0), one);
            const __m128i outside = _mm_or_si128(_mm_sub_epi32(v, one), _mm_sub_epi32(t, v));
            acc = _mm_or_si128(acc, _mm_or_si128(not_increasing, _mm_and_si128(single, outside)));
        };
        for (pos_t b = 0; b + 4 <= nblks; b += 4) add(b);
        add(nblks - 4);
        return _mm_movemask_ps(_mm_castsi128_ps(acc)) == 0;
    }
#endif
    std::uint32_t bad = 0;
    for (pos_t b = 0; b < nblks; ++b) {
        const std::uint32_t not_increasing = br[b + 1] <= br[b] ? ~0u : 0u;
        const std::uint32_t single = std::uint32_t(br[b + 1]) - std::uint32_t(br[b]) == 1u ? ~0u : 0u;
        const std::uint32_t v = std::uint32_t(bptr[b]);
        bad |= not_increasing | (single & ((v - 1u) | (top - v)));
    }
    return (bad >> 31) == 0;
}

}  // namespace factor_passes

bool check_block_header(CIVec index, const BlockBounds& b, pos_t h, pos_t nb, pos_t& value_base) {
    if (!in_range(h, b.lu_first, b.lu_last - (kBlockHeaderWords - 1))) return false;
    CBlockHeader hdr(index, h);
    const pos_t ne = hdr.num_elements();
    const pos_t npiv_total = hdr.num_pivots();
    if (ne < 0 || ne > nb || !in_range(npiv_total, 0, nb)) return false;
    if (h + kBlockHeaderWords - 1 + ne > b.lu_last) return false;
    if (!in_range(hdr.max_lrows(), 0, nb) || !in_range(hdr.max_ucols(), 0, nb)) return false;
    value_base = 0;
    if (b.full) {
        value_base = b.x0 + pos_t(hdr.value_base()) - 1;
        if (!in_range(value_base, b.x0, b.k2)) return false;
    }
    return true;
}

bool validate_preserved_matrix(CIVec index, const FactorLayout& L) {
    if (!L.preserved) return true;
    const int n = L.n;
    const pos_t cp = L.preserved_colptr();
    const pos_t ri = L.preserved_rowind();
    if (index(cp) != 1 || index(cp + n) != L.ne_prime + 1) return false;
    for (pos_t j = 0; j < n; ++j)
        if (index(cp + j + 1) < index(cp + j)) return false;
    return all_in_range(index.ptr(ri), L.ne_prime, 1, n);
}

bool validate_factor_contents(CIVec index, CRVec value, const FactorLayout& L, LayoutScope scope,
                              bool include_preserved, bool include_elements) {
    (void)value;
    const bool full = scope == LayoutScope::Full;
    const int n = L.n;
    const TrailingRegions& t = L.top;
    // The row permutation follows the column permutation: one pass over both.
    if (!factor_passes::words_in_range(index.ptr(t.col_perm), 2 * pos_t(n), 1, n)) return false;
    if (full && include_preserved && !validate_preserved_matrix(index, L)) return false;
    if (L.nblks == 1) return !include_elements || validate_block(index, L, L.k4, n, full);

    const int nblks = L.nblks;
    if (index(t.block_range) != 1 || index(t.block_range + nblks) != n + 1) return false;
    // Block ranges strictly increasing, off-diagonal row pointers not
    // decreasing: branch-free passes over the raw words.  For the solves the
    // larger blocks are checked by their readers, and the singletons'
    // pointers in the same pass as the block ranges.
    const bool singletons_only = full && !include_elements;
    const std::int32_t* br = index.ptr(t.block_range);
    if (!singletons_only && !increasing(br, nblks, true)) return false;
    if (full) {
        const pos_t op = t.offdiag_rowptr;
        if (index(op) != 1 || index(op + n) != L.nzoff + 1) return false;
        if (!factor_passes::non_decreasing(index.ptr(op), n)) return false;
        if (L.nzoff > 0 && !factor_passes::words_in_range(index.ptr(L.offdiag_colind()), L.nzoff, 1, n)) return false;
    }
    // A singleton's pointer locates its pivot among the LU values.
    const std::int32_t* bptr = index.ptr(t.block_ptr);
    const pos_t x0 = L.x0();
    if (singletons_only) return factor_passes::block_ranges_and_singletons(br, bptr, nblks, L.k2 - x0);
    if (!include_elements) return true;
    for (pos_t b = 0; b < nblks; ++b) {
        const int nb = br[b + 1] - br[b];
        const pos_t bp = bptr[b];
        if (nb == 1) {
            if (full && !in_range(x0 + bp - 1, x0, L.k2)) return false;
        } else if (include_elements && !validate_block(index, L, L.k4 + bp - 1, nb, full)) {
            return false;
        }
    }
    return true;
}

}  // namespace yb62
