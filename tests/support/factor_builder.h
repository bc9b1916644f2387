// Test helper: LU factors in the package's kept layout, built without the
// package's factorizer.
//
// build_factors takes a small square matrix M, row and column orders that
// bring it to block upper triangular form and the block boundaries, factorizes
// every diagonal block densely with partial pivoting (rows move only inside
// their block), splits each block's pivots into LU elements and lays out
// everything a solve reads -- preserved matrix, off-diagonal part, block
// headers and LU element records, block arrays, permutations and the seven
// words of other data -- in VALUE and INDEX with KEEP(1..5), exactly as the
// factorizing routines leave them.  The solves can thus be tested without the
// factorizer, and the factorizer's output can be compared with what it
// expects.  The words themselves are placed by the record writer below,
// through the layout module's positions and views: it is the one place in
// the tests that lays factor records out (the diagnostic and refactorization
// fixtures describe their records to it too), and the worked example of
// layout.h pins the layout itself.
//
// The dense L and U it returns satisfy P*M*Q = L*U with the stored
// permutations: L is unit lower triangular and block diagonal, U upper
// triangular with the diagonal blocks' U factors on its diagonal blocks and
// L_kk^-1 * (P*M*Q)_kj above them.
//
// Limits: no assembly dag is recorded (every LU element has no children and
// is its own frontal matrix), so the factors serve the solves and the
// printer, not the refactorization.  Dense storage of order n is used
// throughout; keep n in the hundreds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "tools/matrix_market.h"

namespace yb62::test {

// ---------------------------------------------------------------------------
// The record writer.

// An LU element record as stored: value position relative to the block's
// value base, pivots, the L rows and U columns (block-local), the child
// codes and the extents of its frontal matrix.
struct ElementRecord {
    std::int32_t value_pos = 1;
    std::int32_t npiv = 1;
    std::vector<std::int32_t> rows{}, cols{}, children{};
    std::int32_t front_cols = 0, front_rows = 0;
};

// A block header followed by its element pointers and records.  The records
// lie in `storage` order (indices into `elements`; empty: pivot order), with
// `gap` words of value `gap_word` between consecutive ones.
struct BlockRecord {
    std::int32_t value_base = 1;
    std::int32_t npiv = 0;
    std::int32_t max_lrows = 1, max_ucols = 1;
    std::vector<ElementRecord> elements{};  // pivot order
    std::vector<int> storage{};
    int gap = 0;
    std::int32_t gap_word = 0;
};

// Integer words the block occupies.
pos_t block_words(const BlockRecord& b);
// Writes the block with its header at position h of w.
void write_block(IVec w, pos_t h, const BlockRecord& b);
// Appends the block to w; returns the position of its header.
pos_t append_block(std::vector<std::int32_t>& w, const BlockRecord& b);

// The trailing regions of the integer area: in block form the block
// pointers, the index ranges of blocks and the off-diagonal row pointers,
// then the permutations and the other data.
struct TrailingWords {
    std::vector<std::int32_t> block_ptr{}, block_range{}, offdiag_rowptr{};  // nblks > 1 only
    std::vector<std::int32_t> col_perm{}, row_perm{};
    OtherData other{};
};
// Words they occupy for order n and other.nblks blocks.
pos_t trailing_words(int n, int nblks);
// Writes them into an integer area that ends at `end`.
void write_trailing(IVec index, pos_t end, const TrailingWords& t);
// Appends them to w.
void append_trailing(std::vector<std::int32_t>& w, const TrailingWords& t);

// Dense square matrix stored by columns, entries numbered from 1.
class DenseMatrix {
public:
    DenseMatrix() = default;
    explicit DenseMatrix(int n) : n_(n), a_(static_cast<std::size_t>(n) * n, 0.0) {}
    int n() const { return n_; }
    double& operator()(int i, int j) { return a_[idx(i, j)]; }
    double operator()(int i, int j) const { return a_[idx(i, j)]; }

private:
    std::size_t idx(int i, int j) const {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(i - 1);
    }
    int n_ = 0;
    std::vector<double> a_;
};

// The dense form of a square triplet matrix (duplicates summed).
DenseMatrix to_dense(const mm::Triplets& m);

// How to lay out the factors.
struct FactorRecipe {
    // Orders that bring M to block upper triangular form before pivoting:
    // position (k, l) is M(row_order[k-1], col_order[l-1]).  Empty: identity.
    std::vector<int> row_order, col_order;
    // First position of every diagonal block followed by N+1 (the index range
    // of blocks).  Empty: one block.
    std::vector<int> block_first;
    // Pivots per LU element, used cyclically inside every block of order > 1
    // (the last element of a block takes what is left).  Empty: one element
    // holds the whole block.
    std::vector<int> element_pivots;
    // Threshold partial pivoting inside the blocks: the diagonal candidate is
    // kept when its magnitude is at least this fraction of the largest in
    // its column (1: ordinary partial pivoting; small values let the entries
    // of L grow, as a sparsity-minded pivot choice may).
    double pivot_threshold = 1.0;
    bool preserve = true;  // keep the matrix for refinement (JOB = 1)
    int transa = 0;        // the stored TRANSA word; the solves never read it
    // Store each element's L row and U column lists in a scrambled order.
    bool shuffle_lists = false;
    // Lay out blocks, element records and values in reverse order with unused
    // words between them, so that a reader must follow every pointer.
    bool scatter_storage = false;
    // Unused (garbage-filled) words below KEEP(3) and KEEP(1).
    int index_lead = 0;
    int value_lead = 0;
    // INDEX(KEEP(5)), the NE the caller passed; -1: the number of triplets.
    int ne_given = -1;
    // Preserve this matrix instead of M (for factors that only approximate
    // the preserved matrix, as refinement meets after a refactorization with
    // drifted values).  Same order as M.
    const mm::Triplets* preserved_matrix = nullptr;
    std::uint64_t seed = 1;  // for shuffle_lists
};

// Factors laid out in VALUE and INDEX, with the reference quantities.
struct BuiltFactors {
    int n = 0;
    int nblks = 0;
    int nzoff = 0;
    std::vector<double> value;         // VALUE(1..LVALUE)
    std::vector<std::int32_t> index;   // INDEX(1..LINDEX)
    std::int32_t keep[20] = {};        // KEEP(1..5) set, the rest 0
    std::vector<int> row_order, col_order, block_first;  // as stored (final)
    int elements = 0;                  // LU elements stored (a singleton counts as one)
    int multi_pivot_elements = 0;      // of which with more than one pivot
    DenseMatrix L, U;                  // P*M*Q = L*U
    mm::Triplets matrix;               // M with duplicates summed

    std::int32_t lvalue() const { return static_cast<std::int32_t>(value.size()); }
    std::int32_t lindex() const { return static_cast<std::int32_t>(index.size()); }
};

// Builds the factors of M following `recipe`.  Throws std::invalid_argument
// when M is not square, an order is not a permutation, the blocks do not
// cover 1..N, or M has an entry below the diagonal blocks.
BuiltFactors build_factors(const mm::Triplets& m, const FactorRecipe& recipe = {});

// A block upper triangular test matrix with diagonal blocks of the given
// orders (each structurally nonsingular, with entries of moderate size so the
// blocks are well conditioned but still need row interchanges), off-diagonal
// blocks filled with probability `offdiag_density` and diagonal blocks with
// `block_density`, and rows and columns scrambled by random permutations.
// The recipe's orders and block ranges undo the scramble.
struct ScrambledBlockMatrix {
    mm::Triplets m;
    FactorRecipe recipe;
};
ScrambledBlockMatrix scrambled_block_triangular(const std::vector<int>& block_orders, double block_density,
                                                double offdiag_density, std::uint64_t seed);

// ---------------------------------------------------------------------------
// A YB62CD call on laid-out factors with every array it may touch guarded.
//
// X and W (4N entries) are filled with sentinels and surrounded by guard
// words, as are B, INFO and RINFO; after the call the outcome says whether
// anything outside X and W was written, whether the inputs were left as they
// were, and whether X and W(2N+1..4N) were touched at all.

struct SolveOptions {
    int job = 0;          // JOB
    int transc = 0;       // TRANSC (a logical: only its lowest bit counts)
    int irstep = 0;       // ICNTL(8)
    int print_level = 0;  // ICNTL(3); messages go to unit 6
    int n = kOrderOfFactors;  // N passed
    static constexpr int kOrderOfFactors = -2147483647 - 1;
    double eps = -1.0;    // CNTL(3) (negative: the YB62ID default)
};

struct SolveOutcome {
    std::vector<double> x;  // X(1..N) after the call
    std::vector<double> w;  // W(1..4N) after the call
    int info1 = 0;
    int info24 = 0;
    double omega1 = 0.0;
    double omega2 = 0.0;
    bool guards_intact = false;         // nothing written next to X, W, B, INFO, RINFO
    bool inputs_unchanged = false;      // B, VALUE, INDEX, KEEP, CNTL, ICNTL as passed
    bool other_info_untouched = false;  // INFO and RINFO apart from 1, 24, 7, 8 as passed
    bool x_untouched = false;           // X still holds its sentinel
    bool w_tail_untouched = false;      // W(2N+1..4N) still hold their sentinel
};

SolveOutcome guarded_solve(int n, const std::vector<double>& value, const std::vector<std::int32_t>& index,
                           const std::int32_t keep[20], const std::vector<double>& b, const SolveOptions& opt);
inline SolveOutcome guarded_solve(const BuiltFactors& f, const std::vector<double>& b, const SolveOptions& opt) {
    return guarded_solve(f.n, f.value, f.index, f.keep, b, opt);
}

}  // namespace yb62::test
