// Layout of the factors in the caller's VALUE and INDEX arrays.
//
// This header is the one place that turns the factor layout into positions.
// Every routine that writes or reads the factors (the analysis driver, the
// kernel's LU storage, the refactorization, the solves, the printer, the
// tests' record writer in tests/support/factor_builder) locates the regions
// through the functions and views below; scripts/check_layout_offsets fails
// on word offsets written out anywhere else.
//
// Integer area INDEX(K3..K5), low to high:
//   preserved column pointers (N+1) and row indices (NE')   when preserved
//   off-diagonal column indices (nzoff)                     when nblks > 1
//   LU pattern, from K4                                     always
//   pointers to block factors (nblks)                       when nblks > 1
//   index range of blocks (nblks+1)                         when nblks > 1
//   off-diagonal row pointers (N+1)                         when nblks > 1
//   column permutation (N), row permutation (N)             always
//   other data (7 words)                                    always
// Real area VALUE(K1..K2): preserved values (NE'), off-diagonal values
// (nzoff), then the LU values from X0.
//
// The trailing regions are fixed relative to the end of the area (K5, or the
// end of the analysis window while the factors are being built), so they are
// described by TrailingRegions for any end position.
//
// Worked example (tests/sparse_lu/test_layout_example.cpp makes it and
// compares the words).  YB62AD with N = 3, NE = 6, JOB = 0, TRANSA = false,
// the YB62ID controls, LVALUE = 12 and LINDEX = 80 on
//
//       [4 1 0]                                    [5 0 1]
//   A = [2 2 0],  rows (3,2,1) and columns (3,2,1): [0 2 2] = P*A*Q,
//       [1 0 5]                                    [0 1 4]
//
// a singleton and a block of order 2 with L = [1 0; .5 1], U = [2 2; 0 3],
// and leaves KEEP(1..5) = 7 12 45 46 80 and
//
//   INDEX(45):      3                  off-diagonal column (pivot column 3)
//   INDEX(46..51):  2 1 2 1 1 | 1      block header of block 2: values from
//                                      X0+1, one element, 2 pivots, largest
//                                      L and U lists (at least 1); pointer
//   INDEX(52..58):  1 2 0 0 0 2 2      LU element: values from V, 2 pivots,
//                                      no U columns, L rows or children,
//                                      front of 2 by 2
//   INDEX(59..60):  1 1                block pointers: VALUE(X0), INDEX(K4)
//   INDEX(61..63):  1 2 4              index ranges of blocks
//   INDEX(64..67):  1 2 2 2            off-diagonal row pointers
//   INDEX(68..70):  3 2 1              column permutation
//   INDEX(71..73):  3 2 1              row permutation
//   INDEX(74..80):  0 1 2 0 6 3 6      other data
//   VALUE(7..12):   1 5 2 0.5 2 3      off-diagonal value, the singleton's
//                                      pivot at X0 = 8, block 2's element by
//                                      columns: (2, .5) and (2, 3)
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/array1.h"

namespace yb62 {

using pos_t = std::int64_t;  // positions are computed in 64 bits

// Offsets of the seven words of other data, counted back from the end K5.
namespace other_data {
inline constexpr int kTransa = 6;     // 1 if the transpose was factorized
inline constexpr int kNzoff = 5;      // entries in the off-diagonal part
inline constexpr int kNblks = 4;      // number of diagonal blocks
inline constexpr int kPreserved = 3;  // 1 if the original matrix is preserved
inline constexpr int kNePrime = 2;    // entries of the factorized matrix
inline constexpr int kN = 1;          // order
inline constexpr int kNeGiven = 0;    // NE as passed by the caller
inline constexpr int kWords = 7;
}  // namespace other_data

// The seven words of other data, as a record.
struct OtherData {
    std::int32_t transa = 0, nzoff = 0, nblks = 1, preserved = 0, ne_prime = 0, n = 0, ne_given = 0;
};
// Position of word `word` (one of the offsets above) for an area ending at `end`.
inline pos_t other_data_position(pos_t end, int word) { return end - word; }
inline void write_other_data(IVec index, pos_t end, const OtherData& d) {
    using namespace other_data;
    index(end - kTransa) = d.transa;
    index(end - kNzoff) = d.nzoff;
    index(end - kNblks) = d.nblks;
    index(end - kPreserved) = d.preserved;
    index(end - kNePrime) = d.ne_prime;
    index(end - kN) = d.n;
    index(end - kNeGiven) = d.ne_given;
}
inline OtherData read_other_data(CIVec index, pos_t end) {
    using namespace other_data;
    OtherData d;
    d.transa = index(end - kTransa);
    d.nzoff = index(end - kNzoff);
    d.nblks = index(end - kNblks);
    d.preserved = index(end - kPreserved);
    d.ne_prime = index(end - kNePrime);
    d.n = index(end - kN);
    d.ne_given = index(end - kNeGiven);
    return d;
}

// K4 for factors whose integer area starts at k3: the preserved matrix
// (n+1 pointers and ne_prime row indices) and, in block form, the nzoff
// off-diagonal column indices come first.
inline pos_t lu_pattern_start(pos_t k3, pos_t n, bool preserved, pos_t ne_prime, int nblks, pos_t nzoff) {
    return k3 + (preserved ? n + 1 + ne_prime : 0) + (nblks > 1 ? nzoff : 0);
}

// Positions (first words) of the fixed regions at the top of an integer area
// that ends at `end`, for order n and nblks diagonal blocks.
struct TrailingRegions {
    pos_t end = 0;
    pos_t other_data = 0;      // 7 words, end-6 .. end
    pos_t row_perm = 0;        // n words, row r(k) at row_perm + k - 1
    pos_t col_perm = 0;        // n words, column c(k) at col_perm + k - 1
    pos_t offdiag_rowptr = 0;  // n+1 words (nblks > 1)
    pos_t block_range = 0;     // nblks+1 words (nblks > 1)
    pos_t block_ptr = 0;       // nblks words (nblks > 1)
    pos_t lu_last = 0;         // last word the LU pattern may occupy
    pos_t first = 0;           // lowest word of the trailing regions

    // Number of words from `first` to `end`.
    pos_t size() const { return end - first + 1; }
};

TrailingRegions trailing_regions(pos_t end, int n, int nblks);

// Everything the located factors need, read from KEEP(1..5) and the other data.
struct FactorLayout {
    pos_t k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0;
    int n = 0;
    int transa = 0;
    int nzoff = 0;
    int nblks = 0;
    int preserved = 0;
    int ne_prime = 0;
    int ne_given = 0;
    int stored_n = 0;              // INDEX(K5-1): the order the factors were made for
    bool other_data_read = false;  // KEEP(1..5) were plausible, so the words above were read
    TrailingRegions top;

    bool block_form() const { return nblks > 1; }
    // Preserved matrix: column pointers (n+1) at INDEX(k3), row indices at
    // INDEX(k3+n+1), values at VALUE(k1).
    pos_t preserved_colptr() const { return k3; }
    pos_t preserved_rowind() const { return k3 + n + 1; }
    pos_t preserved_values() const { return k1; }
    pos_t preserved_rowind_last() const { return preserved_rowind() + ne_prime - 1; }
    pos_t preserved_values_last() const { return preserved_values() + ne_prime - 1; }
    // Off-diagonal part: column indices in INDEX and values in VALUE.
    pos_t offdiag_colind() const { return k3 + (preserved ? pos_t(n) + 1 + ne_prime : 0); }
    pos_t offdiag_values() const { return k1 + (preserved ? pos_t(ne_prime) : 0); }
    // First LU value.
    pos_t x0() const { return offdiag_values() + (block_form() ? pos_t(nzoff) : 0); }
    // K4 implied by the regions below the LU pattern.
    pos_t implied_k4() const { return lu_pattern_start(k3, n, preserved != 0, ne_prime, nblks, nzoff); }
    // Block b (1-based) of the block form: its first pivot, its order and
    // its stored pointer; the header of a block of order above 1 lies at
    // block_header(pointer), the value of a singleton at singleton_value(pointer).
    pos_t block_first(CIVec index, pos_t b) const { return index(top.block_range + b - 1); }
    pos_t block_order(CIVec index, pos_t b) const { return index(top.block_range + b) - block_first(index, b); }
    pos_t block_pointer(CIVec index, pos_t b) const { return index(top.block_ptr + b - 1); }
    pos_t block_header(pos_t pointer) const { return k4 + pointer - 1; }
    pos_t singleton_value(pos_t pointer) const { return x0() + pointer - 1; }
    // Absolute value word of a block whose header holds `value_base`.
    pos_t block_values(pos_t value_base) const { return x0() + value_base - 1; }
};

enum class LayoutScope {
    Pattern,  // only INDEX(K4..K5) is required (refactorization input)
    Full,     // VALUE(K1..K2) and INDEX(K3..K5) are required (solve, printing)
};

// Checks KEEP(1..5) against the array lengths and reads the other data.  For
// the Full scope it also requires that the preserved matrix and the
// off-diagonal column indices fill INDEX(K3..K4-1) exactly and that X0 <= K2.
// Returns false when any invariant fails; `out` then holds what could be read
// (the other data stay 0 when KEEP itself is implausible).
bool read_factor_layout(CIVec index, CIVec keep, int n, pos_t lvalue, pos_t lindex, LayoutScope scope,
                        FactorLayout& out);

// Walks the stored factors and checks that every position and index they
// hold lies where a reader will look: permutations, block ranges, block
// pointers, block headers, LU element records and their value stretches, and
// for the Full scope the off-diagonal part and the preserved matrix.  A
// reader that passed this check cannot index outside INDEX(K3..K5) or
// VALUE(K1..K2) whatever the contents.  Requires read_factor_layout to have
// succeeded.  Without include_elements the records of the blocks of order
// above 1 are left to the reader, which then checks each one before it
// uses it (check_block_header and check_lu_element below).
bool validate_factor_contents(CIVec index, CRVec value, const FactorLayout& layout, LayoutScope scope,
                              bool include_preserved = true, bool include_elements = true);
// The preserved matrix's part of that check (only iterative refinement reads it).
bool validate_preserved_matrix(CIVec index, const FactorLayout& layout);

// ---------------------------------------------------------------------------
// Block header and LU element records inside an LU pattern.
//
// `w` is a view in which the record positions are counted (the LU pattern
// starting at K4 for readers, the kernel's integer workspace for the writer).

// Number of reals of an LU element with npiv pivots, nl L rows and nu U columns.
inline pos_t lu_element_value_count(pos_t npiv, pos_t nl, pos_t nu) { return npiv * (npiv + nl + nu); }
// Offset of the U block (npiv x nu, leading dimension npiv) from the first value.
inline pos_t lu_element_u_offset(pos_t npiv, pos_t nl) { return npiv * (npiv + nl); }

inline constexpr int kBlockHeaderWords = 5;  // followed by one pointer per element
inline constexpr int kLuElementHeaderWords = 7;
// Offsets of the header words from the record position, for readers that
// check every position before they read it (the views below use them too).
namespace block_word {
inline constexpr int kValueBase = 0, kNumElements = 1, kNumPivots = 2, kMaxLrows = 3, kMaxUcols = 4;
}
namespace lu_word {
inline constexpr int kValuePos = 0, kNpiv = 1, kNcolsU = 2, kNrowsL = 3, kNchildren = 4, kFrontCols = 5, kFrontRows = 6;
}
// Integer words of an LU element record with nl L rows, nu U columns and nch children.
inline pos_t lu_element_record_words(pos_t nl, pos_t nu, pos_t nch) { return kLuElementHeaderWords + nl + nu + nch; }

// V is IVec for the writers, CIVec for the readers.
template <class V>
class BlockHeaderOf {
public:
    BlockHeaderOf(V w, pos_t h) : w_(w), h_(h) {}
    pos_t position() const { return h_; }
    // Position of the block's first LU value relative to X0 (V = X0 + word - 1).
    decltype(auto) value_base() const { return w_(h_ + block_word::kValueBase); }
    decltype(auto) num_elements() const { return w_(h_ + block_word::kNumElements); }
    decltype(auto) num_pivots() const { return w_(h_ + block_word::kNumPivots); }
    decltype(auto) max_lrows() const { return w_(h_ + block_word::kMaxLrows); }
    decltype(auto) max_ucols() const { return w_(h_ + block_word::kMaxUcols); }
    // Pointer of element e (1-based, pivot order) relative to record_base().
    decltype(auto) element_offset(pos_t e) const { return w_(h_ + kBlockHeaderWords - 1 + e); }
    pos_t record_base() const { return h_ + kBlockHeaderWords + num_elements(); }
    pos_t element_position(pos_t e) const { return record_base() + element_offset(e) - 1; }
    // Points element e at the record at position p (num_elements set first).
    void set_element_position(pos_t e, pos_t p) const {
        element_offset(e) = static_cast<std::int32_t>(p - record_base() + 1);
    }
    // Words from h to the last element pointer.
    pos_t header_words() const { return kBlockHeaderWords + pos_t(num_elements()); }

private:
    V w_;
    pos_t h_;
};
using BlockHeader = BlockHeaderOf<IVec>;
using CBlockHeader = BlockHeaderOf<CIVec>;

// V is IVec for the writers, CIVec for the readers.
template <class V>
class LuElementOf {
public:
    LuElementOf(V w, pos_t e) : w_(w), e_(e) {}
    pos_t position() const { return e_; }
    // Position of the element's values relative to the block value base V.
    decltype(auto) value_pos() const { return w_(e_ + lu_word::kValuePos); }
    decltype(auto) npiv() const { return w_(e_ + lu_word::kNpiv); }
    decltype(auto) ncols_u() const { return w_(e_ + lu_word::kNcolsU); }
    decltype(auto) nrows_l() const { return w_(e_ + lu_word::kNrowsL); }
    decltype(auto) nchildren() const { return w_(e_ + lu_word::kNchildren); }
    // Largest column and row counts of the frontal matrix the element came
    // from; set only in the first LU element of that frontal matrix.
    decltype(auto) front_cols() const { return w_(e_ + lu_word::kFrontCols); }
    decltype(auto) front_rows() const { return w_(e_ + lu_word::kFrontRows); }
    pos_t rows_first() const { return e_ + kLuElementHeaderWords; }
    pos_t cols_first() const { return rows_first() + nrows_l(); }
    pos_t children_first() const { return cols_first() + ncols_u(); }
    // k-th L row, k-th U column, k-th child (1-based).
    decltype(auto) row(pos_t k) const { return w_(rows_first() + k - 1); }
    decltype(auto) col(pos_t k) const { return w_(cols_first() + k - 1); }
    decltype(auto) child(pos_t k) const { return w_(children_first() + k - 1); }
    pos_t record_words() const { return lu_element_record_words(nrows_l(), ncols_u(), nchildren()); }
    pos_t value_count() const { return lu_element_value_count(npiv(), nrows_l(), ncols_u()); }
    // Absolute value word of the element's first value in a block whose
    // values start at block_values.
    pos_t values_first(pos_t block_values) const { return block_values + value_pos() - 1; }
    // Writes the seven header words; the lists follow from rows_first().
    void write_header(std::int32_t value_position, std::int32_t pivots, std::int32_t ncols, std::int32_t nrows,
                      std::int32_t children, std::int32_t fcols = 0, std::int32_t frows = 0) const {
        value_pos() = value_position;
        npiv() = pivots;
        ncols_u() = ncols;
        nrows_l() = nrows;
        nchildren() = children;
        front_cols() = fcols;
        front_rows() = frows;
    }

private:
    V w_;
    pos_t e_;
};
using LuElement = LuElementOf<IVec>;
using CLuElement = LuElementOf<CIVec>;

// The block part of validate_factor_contents, in pieces, so that the solves
// can check each LU element as their walk reaches it instead of in a pass of
// their own.  Positions are counted in `w`: the block records may occupy
// words lu_first..lu_last, and (for the full factors) the values V of the
// elements must lie in value words x0..k2.
struct BlockBounds {
    pos_t lu_first = 0, lu_last = 0;
    pos_t x0 = 0, k2 = 0;
    bool full = false;
};
// The header of a block of order nb at h: on success value_base is the
// absolute value word of the block's values (full factors only).
bool check_block_header(CIVec w, const BlockBounds& b, pos_t h, pos_t nb, pos_t& value_base);
// LU element e of that block (any order of visits): record position,
// counts, index lists, children and value stretch; `pivots` counts the
// pivots of the elements checked so far and gains this element's.  The
// block is valid when every element passed and pivots equals its pivot count.

// Child codes of an element in a block of order n.
enum class ChildKind { LUson, Uson, Lson };
inline ChildKind child_kind(std::int32_t code, int n) {
    return code <= n ? ChildKind::LUson : (code <= 2 * n ? ChildKind::Uson : ChildKind::Lson);
}
inline std::int32_t child_element(std::int32_t code, int n) {
    return code <= n ? code : (code <= 2 * n ? code - n : code - 2 * n);
}

// Every entry of p[0..n-1] in lo..hi (lo <= hi), in one branch-free pass:
// p[k]-lo, taken modulo 2^32, must not exceed hi-lo.  Four at a time where
// SSE2 is at hand (unsigned order by flipping the top bits), the last four
// overlapping the previous ones.  The constants are made once, for a check
// of many lists against one range.
class IndexRange {
public:
    IndexRange(std::int32_t lo, std::int32_t hi)
        : lo_(std::uint32_t(lo)), span_(std::uint32_t(hi) - std::uint32_t(lo)) {
#if defined(__SSE2__)
        low_ = _mm_set1_epi32(lo);
        flip_ = _mm_set1_epi32(std::int32_t(0x80000000u));
        top_ = _mm_xor_si128(_mm_set1_epi32(std::int32_t(span_)), flip_);
#endif
    }
    bool all(const std::int32_t* p, pos_t n) const {
#if defined(__SSE2__)
        if (n >= 4) {
            __m128i acc = _mm_setzero_si128();
            auto add = [&](const std::int32_t* q) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                acc = _mm_or_si128(acc, _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(v, low_), flip_), top_));
            };
            for (pos_t k = 0; k + 4 <= n; k += 4) add(p + k);
            add(p + n - 4);
            return _mm_movemask_epi8(acc) == 0;
        }
#endif
        std::uint32_t bad = 0;
        for (pos_t k = 0; k < n; ++k) bad |= std::uint32_t(std::uint32_t(p[k]) - lo_ > span_);
        return bad == 0;
    }

private:
    std::uint32_t lo_, span_;
#if defined(__SSE2__)
    __m128i low_, flip_, top_;
#endif
};
inline bool all_in_range(const std::int32_t* p, pos_t n, std::int32_t lo, std::int32_t hi) {
    return IndexRange(lo, hi).all(p, n);
}
inline bool in_span(pos_t v, pos_t lo, pos_t hi) { return v >= lo && v <= hi; }
// 0 <= v < count (count >= 0), by one unsigned comparison.
inline bool below(pos_t v, pos_t count) { return std::uint64_t(v) < std::uint64_t(count); }

// The bounds of the element records of one block (the header at h checked
// by check_block_header), worked out once for all its elements: records
// start at base .. base+starts-1, the index lists hold 1..nb.
struct ElementBounds {
    pos_t base, starts, lu_last, nb, total;
    IndexRange lists;
    ElementBounds(const CBlockHeader& hdr, const BlockBounds& b, pos_t nb_)
        : base(hdr.record_base()),
          starts(std::max<pos_t>(b.lu_last - (kLuElementHeaderWords - 1) - hdr.record_base() + 1, 0)),
          lu_last(b.lu_last),
          nb(nb_),
          total(hdr.num_pivots()),
          lists(1, static_cast<std::int32_t>(nb_)) {}
};

inline bool check_lu_element(CIVec index, const BlockBounds& b, const CBlockHeader& hdr, const ElementBounds& eb,
                             pos_t e, pos_t value_base, pos_t& pivots) {
    const pos_t nb = eb.nb;
    const pos_t offset = pos_t(hdr.element_offset(e)) - 1;
    if (!below(offset, eb.starts)) return false;
    const pos_t p = eb.base + offset;
    CLuElement el(index, p);
    const pos_t npiv = el.npiv(), nu = el.ncols_u(), nl = el.nrows_l(), nch = el.nchildren();
    // 1 <= npiv <= the pivots still to come (the header's count, at least
    // `pivots`, is checked to be at least 0).
    if (!below(npiv - 1, eb.total - pivots)) return false;
    if (!below(nu, nb + 1) || !below(nl, nb + 1) || !below(nch, 3 * nb + 1)) return false;
    if (p + kLuElementHeaderWords - 1 + nl + nu + nch > eb.lu_last) return false;
    const std::int32_t n32 = static_cast<std::int32_t>(nb);
    if (nl + nu > 0 && !eb.lists.all(index.ptr(el.rows_first()), nl + nu)) return false;
    for (pos_t k = 1; k <= nch; ++k) {
        const pos_t c = el.child(k);
        if (!in_span(c, 1, 3 * nb)) return false;
        const pos_t m = child_element(static_cast<std::int32_t>(c), n32);
        if (!in_span(m, 1, e - 1)) return false;
    }
    if (b.full) {
        const pos_t w = value_base + pos_t(el.value_pos()) - 1;
        if (!in_span(w, value_base, b.k2)) return false;
        // npiv*(npiv+nl+nu) values from w fit (the product of counts of
        // at most nb each cannot overflow 64 bits).
        const pos_t room = b.k2 - w + 1;
        if (npiv > room || (npiv + nl + nu) * npiv > room) return false;
    }
    pivots += npiv;
    return true;
}

// Column preorder region (ICNTL(9) = 1 to 4): N words of INDEX at
// ICNTL(11), or the last N words when ICNTL(11) <= 0.  Returns its first
// position, or 0 when it does not lie between the triplets (2*NE) and
// LINDEX.  YB62AD then works in INDEX(1 .. start-1) only.
inline pos_t column_preorder_start(pos_t lindex, pos_t n, pos_t ne, pos_t icntl11) {
    const pos_t start = icntl11 > 0 ? icntl11 : lindex - n + 1;
    if (n < 1 || ne < 1 || start <= 2 * ne || start + n - 1 > lindex) return 0;
    return start;
}

}  // namespace yb62
