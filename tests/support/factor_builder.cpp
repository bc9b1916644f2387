// Test helper that lays out LU factors the way the factorizing routines
// leave them: see factor_builder.h.
#include "support/factor_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <tuple>

#include "sparse_lu/yb62.h"

namespace yb62::test {

namespace {

using mm::Triplets;

// Filler for integer words that a correct reader skips. Being negative, it cannot pass for a
// 1-based position or a count.
constexpr std::int32_t kGarbageWord = -1234567;

struct Entry {
    int row, col;
    double value;
};

// Entries of a square triplet matrix with duplicates summed, sorted by
// column and then row (the column form the factorizer preserves).
std::vector<Entry> summed_entries(const Triplets& m) {
    // The row count serves as the bound for columns too, so the matrix has to be square.
    const int n = m.rows;
    std::vector<Entry> e;
    e.reserve(m.value.size());
    for (std::size_t k = 0; k < m.value.size(); ++k) {
        // Callers use these indices unchecked to address arrays of order n, so a bad triplet has
        // to stop here.
        if (m.row[k] < 1 || m.row[k] > n || m.col[k] < 1 || m.col[k] > n)
            throw std::invalid_argument("factor builder: entry out of range");
        e.push_back({m.row[k], m.col[k], m.value[k]});
    }
    // Sorting brings duplicates next to each other, so one pass comparing with the last output
    // entry can sum them. For example (2,1,3.0), (1,1,1.0), (2,1,0.5) become (1,1,1.0), (2,1,3.5).
    std::sort(e.begin(), e.end(),
              [](const Entry& a, const Entry& b) { return std::tie(a.col, a.row) < std::tie(b.col, b.row); });
    std::vector<Entry> out;
    for (const Entry& x : e) {
        // A sum that cancels to 0.0 stays as an entry, so it still counts in the pattern and in
        // the entry totals.
        if (!out.empty() && out.back().row == x.row && out.back().col == x.col)
            out.back().value += x.value;
        else
            out.push_back(x);
    }
    return out;
}

std::vector<int> identity_order(int n) {
    std::vector<int> p(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 1);
    return p;
}

// Inverse of a permutation of 1..n given as a 1-based list; throws when the
// list is not a permutation.
std::vector<int> inverse_order(const std::vector<int>& p, int n, const char* what) {
    if (static_cast<int>(p.size()) != n) throw std::invalid_argument(std::string("factor builder: ") + what);
    // Slot 0 is unused, and 0 marks a value not met yet. The list {3, 1, 2} gives inv[3]=1,
    // inv[1]=2, inv[2]=3.
    std::vector<int> inv(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        const int v = p[static_cast<std::size_t>(k - 1)];
        // The range tests come first because the duplicate test indexes inv with v. With n values
        // in range and none repeated, the list must be a permutation.
        if (v < 1 || v > n || inv[static_cast<std::size_t>(v)] != 0)
            throw std::invalid_argument(std::string("factor builder: ") + what);
        inv[static_cast<std::size_t>(v)] = k;
    }
    return inv;
}

// One diagonal block laid out on its own: its records (value base still to
// be set) and its values, from the block value base at 1.
struct BlockChunk {
    // The value positions inside the record are relative to this block, so the caller can place
    // the chunk anywhere by setting value_base alone.
    BlockRecord record;
    std::vector<double> values;
    int elements = 0;
    int multi_pivot = 0;
};

// Lays out block [f, f+nb) of the pivoted, factorized matrix T (L strictly
// below and U on and above the diagonal inside the block) as LU elements.
BlockChunk lay_out_block(const DenseMatrix& T, int f, int nb, const FactorRecipe& r, std::mt19937_64& rng) {
    struct Element {
        int npiv;
        std::vector<int> rows, cols;  // block-local
        std::vector<double> values;
    };
    std::vector<Element> elems;
    auto t = [&](int i, int j) { return T(f + i - 1, f + j - 1); };  // block-local access
    // r0 counts the pivots already given to elements; the next element takes block-local positions
    // r0+1 to last.
    int r0 = 0;
    std::size_t cycle = 0;
    while (r0 < nb) {
        int np = nb - r0;
        if (!r.element_pivots.empty()) {
            // At least one pivot is taken per pass, so a zero or negative size cannot stall the
            // loop, and the min cuts the last element to what is left. A block of order 5 with
            // sizes {2, 1} splits into 2, 1, 2. The cycle starts afresh in each block.
            np = std::min(np, std::max(1, r.element_pivots[cycle % r.element_pivots.size()]));
            ++cycle;
        }
        Element e;
        e.npiv = np;
        const int last = r0 + np;
        for (int i = last + 1; i <= nb; ++i) {
            bool any = false;
            // A row is listed as soon as one of the pivot columns has a nonzero in it, so the
            // stored L part may contain explicit zeros in the other columns. The U columns below
            // follow the same rule.
            for (int c = r0 + 1; c <= last && !any; ++c) any = t(i, c) != 0.0;
            if (any) e.rows.push_back(i);
        }
        for (int j = last + 1; j <= nb; ++j) {
            bool any = false;
            for (int c = r0 + 1; c <= last && !any; ++c) any = t(c, j) != 0.0;
            if (any) e.cols.push_back(j);
        }
        // The lists are shuffled before values are copied, because the copying loops follow list
        // order; shuffling later would pair values with the wrong rows or columns.
        if (r.shuffle_lists) {
            std::shuffle(e.rows.begin(), e.rows.end(), rng);
            std::shuffle(e.cols.begin(), e.cols.end(), rng);
        }
        // Pivot columns (pivot square, then the L rows), leading dimension
        // npiv + nL; then the U block, leading dimension npiv.
        for (int c = 1; c <= np; ++c) {
            for (int i = 1; i <= np; ++i) e.values.push_back(t(r0 + i, r0 + c));
            for (int row : e.rows) e.values.push_back(t(row, r0 + c));
        }
        for (int col : e.cols)
            for (int i = 1; i <= np; ++i) e.values.push_back(t(r0 + i, col));
        elems.push_back(std::move(e));
        r0 = last;
    }

    const int ne = static_cast<int>(elems.size());
    BlockChunk chunk;
    chunk.elements = ne;
    BlockRecord& rec = chunk.record;
    rec.npiv = nb;
    for (const Element& e : elems) {
        // The maxima start from the record's default of 1, so a block without L rows or U columns
        // still reports 1.
        rec.max_lrows = std::max(rec.max_lrows, static_cast<std::int32_t>(e.rows.size()));
        rec.max_ucols = std::max(rec.max_ucols, static_cast<std::int32_t>(e.cols.size()));
        if (e.npiv > 1) ++chunk.multi_pivot;
    }
    rec.storage.resize(static_cast<std::size_t>(ne));
    std::iota(rec.storage.begin(), rec.storage.end(), 0);
    // Three elements are then stored as 2, 1, 0, with one filler word between neighbouring
    // records.
    if (r.scatter_storage) {
        std::reverse(rec.storage.begin(), rec.storage.end());
        rec.gap = 1;
        rec.gap_word = kGarbageWord;
    }
    rec.elements.resize(static_cast<std::size_t>(ne));
    // Values are appended in storage order, while rec.elements stays in pivot order. The link
    // between the two is value_pos, which is why it is taken here and not while the elements are
    // built.
    for (int s : rec.storage) {
        const Element& e = elems[static_cast<std::size_t>(s)];
        // The NaN lies between elements, never before the first. A solve that reads it by a wrong
        // position carries it into its result, where it shows.
        if (r.scatter_storage && !chunk.values.empty())
            chunk.values.push_back(std::numeric_limits<double>::quiet_NaN());
        const int nl = static_cast<int>(e.rows.size()), nu = static_cast<int>(e.cols.size());
        ElementRecord& er = rec.elements[static_cast<std::size_t>(s)];
        // Positions count from 1 at the block's value base. If element 0 has 8 values and element
        // 1 has 1, plain storage gives positions 1 and 9; scattered storage puts element 1 at 1,
        // the NaN at 2 and element 0 at 3.
        er.value_pos = static_cast<std::int32_t>(chunk.values.size() + 1);
        er.npiv = e.npiv;
        er.rows.assign(e.rows.begin(), e.rows.end());
        er.cols.assign(e.cols.begin(), e.cols.end());
        er.front_cols = e.npiv + nu;  // no children recorded: every element its own front
        er.front_rows = e.npiv + nl;
        chunk.values.insert(chunk.values.end(), e.values.begin(), e.values.end());
    }
    return chunk;
}

}  // namespace

// Counts the header, one pointer per element, the records and the gaps between them. It has to
// agree with the words write_block steps over, since append_block makes exactly this much room.
pos_t block_words(const BlockRecord& b) {
    pos_t words = kBlockHeaderWords + pos_t(b.elements.size());
    for (const ElementRecord& e : b.elements)
        words += lu_element_record_words(pos_t(e.rows.size()), pos_t(e.cols.size()), pos_t(e.children.size()));
    // Gaps lie between records, so there is one fewer than there are elements. Without the test an
    // empty block would subtract a gap.
    if (!b.elements.empty()) words += pos_t(b.gap) * (pos_t(b.elements.size()) - 1);
    return words;
}

// The caller must have block_words(b) words available from position h on; nothing is checked or
// resized here.
void write_block(IVec w, pos_t h, const BlockRecord& b) {
    const BlockHeader hdr(w, h);
    const int ne = static_cast<int>(b.elements.size());
    hdr.value_base() = b.value_base;
    hdr.num_elements() = ne;
    hdr.num_pivots() = b.npiv;
    hdr.max_lrows() = b.max_lrows;
    hdr.max_ucols() = b.max_ucols;
    // A copy, so that filling in the default pivot order leaves the caller's record alone.
    std::vector<int> storage = b.storage;
    if (storage.empty()) {
        storage.resize(static_cast<std::size_t>(ne));
        std::iota(storage.begin(), storage.end(), 0);
    }
    // The header counts are already written at this point; the records begin after the header and
    // its one pointer per element.
    pos_t p = hdr.record_base();
    for (std::size_t k = 0; k < storage.size(); ++k) {
        if (k > 0)
            for (int g = 0; g < b.gap; ++g) w(p++) = b.gap_word;
        const ElementRecord& e = b.elements[static_cast<std::size_t>(storage[k])];
        // The pointer slot follows pivot order (1-based) while p follows storage order. With
        // storage {2, 1, 0} the first record written is the third element, so its position goes
        // into slot 3.
        hdr.set_element_position(storage[k] + 1, p);
        const LuElement el(w, p);
        // The view is made from w and p alone, so the list lengths go into the header words before
        // the lists are filled and before record_words() gives the step to the next record.
        el.write_header(e.value_pos, e.npiv, static_cast<std::int32_t>(e.cols.size()),
                        static_cast<std::int32_t>(e.rows.size()), static_cast<std::int32_t>(e.children.size()),
                        e.front_cols, e.front_rows);
        for (std::size_t q = 0; q < e.rows.size(); ++q) el.row(pos_t(q) + 1) = e.rows[q];
        for (std::size_t q = 0; q < e.cols.size(); ++q) el.col(pos_t(q) + 1) = e.cols[q];
        for (std::size_t q = 0; q < e.children.size(); ++q) el.child(pos_t(q) + 1) = e.children[q];
        p += el.record_words();
    }
}

pos_t append_block(std::vector<std::int32_t>& w, const BlockRecord& b) {
    // Taken before the resize, this is the 1-based position of the first new word.
    const pos_t h = pos_t(w.size()) + 1;
    w.resize(w.size() + static_cast<std::size_t>(block_words(b)));
    // The view is made after the resize, which may move the vector's storage and would leave an
    // earlier pointer dangling.
    write_block(IVec(w.data(), pos_t(w.size())), h, b);
    return h;
}

// Only the size is wanted, so the end position passed is arbitrary.
pos_t trailing_words(int n, int nblks) { return trailing_regions(0, n, nblks).size(); }

void write_trailing(IVec index, pos_t end, const TrailingWords& t) {
    // The order is taken from the column permutation; the row permutation has to have the same
    // length, or it would not fill its region exactly.
    const int n = static_cast<int>(t.col_perm.size());
    const TrailingRegions r = trailing_regions(end, n, t.other.nblks);
    auto put = [&](pos_t first, const std::vector<std::int32_t>& words) {
        for (std::size_t k = 0; k < words.size(); ++k) index(first + pos_t(k)) = words[k];
    };
    // With a single block these three arrays are not written, whatever t holds for them.
    if (t.other.nblks > 1) {
        put(r.block_ptr, t.block_ptr);
        put(r.block_range, t.block_range);
        put(r.offdiag_rowptr, t.offdiag_rowptr);
    }
    put(r.col_perm, t.col_perm);
    put(r.row_perm, t.row_perm);
    write_other_data(index, end, t.other);
}

void append_trailing(std::vector<std::int32_t>& w, const TrailingWords& t) {
    const pos_t words = trailing_words(static_cast<int>(t.col_perm.size()), t.other.nblks);
    w.resize(w.size() + static_cast<std::size_t>(words));
    // The area ends at the new last word, so the regions located from that end fall exactly on the
    // words just added.
    write_trailing(IVec(w.data(), pos_t(w.size())), pos_t(w.size()), t);
}

DenseMatrix to_dense(const Triplets& m) {
    DenseMatrix d(m.rows);
    // Plain assignment is enough because duplicates are already summed into one entry.
    for (const Entry& e : summed_entries(m)) d(e.row, e.col) = e.value;
    return d;
}

// M is permuted into T, T is factorized in place block by block, and the results are then packed:
// LU pattern and values first into local vectors, after that into INDEX and VALUE around the
// preserved matrix and the off-diagonal part. The packing has to wait for pivoting to finish,
// since row positions change until then.
BuiltFactors build_factors(const Triplets& m, const FactorRecipe& r) {
    const int n = m.rows;
    if (n < 1 || m.cols != n) throw std::invalid_argument("factor builder: matrix not square");
    const std::vector<Entry> entries = summed_entries(m);
    // The factors always come from `entries`; `kept` affects just the preserved copy and its entry
    // count.
    std::vector<Entry> kept = entries;
    if (r.preserved_matrix) {
        if (r.preserved_matrix->rows != n || r.preserved_matrix->cols != n)
            throw std::invalid_argument("factor builder: preserved matrix of another order");
        kept = summed_entries(*r.preserved_matrix);
    }

    std::vector<int> p0 = r.row_order.empty() ? identity_order(n) : r.row_order;
    const std::vector<int> q = r.col_order.empty() ? identity_order(n) : r.col_order;
    // Called for its check; the inverse itself is taken further down.
    inverse_order(p0, n, "row order is not a permutation");
    const std::vector<int> qinv = inverse_order(q, n, "column order is not a permutation");
    std::vector<int> bs = r.block_first.empty() ? std::vector<int>{1, n + 1} : r.block_first;
    // Together with the strictly increasing test below, fixed end points make the blocks cover
    // 1..N without overlap. For N = 3, {1, 3, 4} means blocks 1..2 and 3..3.
    if (bs.size() < 2 || bs.front() != 1 || bs.back() != n + 1)
        throw std::invalid_argument("factor builder: blocks do not cover 1..N");
    for (std::size_t b = 0; b + 1 < bs.size(); ++b)
        if (bs[b + 1] <= bs[b]) throw std::invalid_argument("factor builder: empty block");
    const int nblks = static_cast<int>(bs.size()) - 1;
    std::vector<int> block_of(static_cast<std::size_t>(n) + 1);
    for (int b = 0; b < nblks; ++b)
        for (int k = bs[static_cast<std::size_t>(b)]; k < bs[static_cast<std::size_t>(b) + 1]; ++k)
            block_of[static_cast<std::size_t>(k)] = b;

    // T = P0*M*Q, checked to be block upper triangular.
    const std::vector<int> p0inv = inverse_order(p0, n, "row order is not a permutation");
    DenseMatrix T(n);
    for (const Entry& e : entries) {
        // Row and column of M become positions k and l in T. An entry whose column block precedes
        // its row block is refused even when its value is zero.
        const int k = p0inv[static_cast<std::size_t>(e.row)], l = qinv[static_cast<std::size_t>(e.col)];
        if (block_of[static_cast<std::size_t>(l)] < block_of[static_cast<std::size_t>(k)])
            throw std::invalid_argument("factor builder: entry below the diagonal blocks");
        T(k, l) = e.value;
    }

    // Dense LU with partial pivoting inside every block of order > 1; row
    // interchanges carry the whole row, so the off-diagonal part moves along.
    std::vector<int> p = p0;
    for (int b = 0; b < nblks; ++b) {
        const int f = bs[static_cast<std::size_t>(b)], e = bs[static_cast<std::size_t>(b) + 1] - 1;
        if (e == f) continue;
        for (int c = f; c <= e; ++c) {
            int pr = c;
            // The strict comparison keeps the earliest row among equal magnitudes.
            for (int i = c + 1; i <= e; ++i)
                if (std::fabs(T(i, c)) > std::fabs(T(pr, c))) pr = i;
            // With a diagonal of 0.3 and a largest entry of 1.0, threshold 1 interchanges, while
            // threshold 0.1 keeps the diagonal and accepts a multiplier of about 3.3. The nonzero
            // test stops a threshold of 0 from keeping a zero diagonal when a usable pivot exists.
            if (std::fabs(T(c, c)) >= r.pivot_threshold * std::fabs(T(pr, c)) && T(c, c) != 0.0) pr = c;
            if (pr != c) {
                for (int j = 1; j <= n; ++j) std::swap(T(c, j), T(pr, j));
                // The order follows each interchange, so p ends as the final row order that is
                // stored and returned.
                std::swap(p[static_cast<std::size_t>(c - 1)], p[static_cast<std::size_t>(pr - 1)]);
            }
            const double piv = T(c, c);
            // The pivot is the largest candidate or an accepted nonzero diagonal, so zero means
            // the column is zero from the diagonal down. There is nothing to eliminate, and the
            // zero stays as a pivot in the factors.
            if (piv == 0.0) continue;
            for (int i = c + 1; i <= e; ++i) {
                if (T(i, c) == 0.0) continue;
                T(i, c) /= piv;
                // The update stops at the block's last column. Entries of T to the right of the
                // block are therefore moved by interchanges but not eliminated, which the U
                // computation below relies on.
                for (int j = c + 1; j <= e; ++j) T(i, j) -= T(i, c) * T(c, j);
            }
        }
    }
    const std::vector<int> pinv = inverse_order(p, n, "row order");

    BuiltFactors out;
    out.n = n;
    out.nblks = nblks;
    out.row_order = p;
    out.col_order = q;
    out.block_first = bs;
    out.matrix.rows = out.matrix.cols = n;
    for (const Entry& e : entries) {
        out.matrix.row.push_back(e.row);
        out.matrix.col.push_back(e.col);
        out.matrix.value.push_back(e.value);
    }

    // Dense reference factors.
    out.L = DenseMatrix(n);
    out.U = DenseMatrix(n);
    for (int b = 0; b < nblks; ++b) {
        const int f = bs[static_cast<std::size_t>(b)], e = bs[static_cast<std::size_t>(b) + 1] - 1;
        for (int j = f; j <= e; ++j) {
            out.L(j, j) = 1.0;
            // Inside the block T holds both factors: the part strictly below the diagonal goes to
            // L, the rest to U.
            for (int i = f; i <= e; ++i) (i > j ? out.L(i, j) : out.U(i, j)) = T(i, j);
        }
        for (int j = e + 1; j <= n; ++j) {  // U_bj = L_bb^-1 * T_bj
            // Forward substitution with unit diagonal, so rows must go downwards: row i uses the U
            // values just found above it. With L(2,1) = 0.5 and a T column of (4, 5), U gets 4 and
            // then 5 - 0.5*4 = 3.
            for (int i = f; i <= e; ++i) {
                double s = T(i, j);
                for (int k = f; k < i; ++k) s -= out.L(i, k) * out.U(k, j);
                out.U(i, j) = s;
            }
        }
    }

    // Off-diagonal part, by pivot row with increasing pivot columns.
    std::vector<std::vector<std::pair<int, double>>> off(static_cast<std::size_t>(n) + 1);
    int nzoff = 0;
    if (nblks > 1) {
        for (const Entry& e : entries) {
            // The final row order is needed here. Interchanges stay inside a block, so the row's
            // block is the same as before pivoting, and the values stored are those of M, not of
            // U.
            const int k = pinv[static_cast<std::size_t>(e.row)], l = qinv[static_cast<std::size_t>(e.col)];
            if (block_of[static_cast<std::size_t>(l)] > block_of[static_cast<std::size_t>(k)]) {
                off[static_cast<std::size_t>(k)].push_back({l, e.value});
                ++nzoff;
            }
        }
        // Duplicates are summed, so columns in a row are distinct and the pair order is simply the
        // column order.
        for (auto& row : off) std::sort(row.begin(), row.end());
    }
    out.nzoff = nzoff;

    // LU pattern (position 1 = KEEP(4)) and LU values (position 1 = X0).
    std::mt19937_64 rng(r.seed);
    std::vector<std::int32_t> pattern;
    std::vector<double> luv;
    // An entry means one of two things: for a block of order 1, the position of its pivot among
    // the LU values; for a larger block, the position of its header in the pattern.
    std::vector<std::int32_t> block_ptr(static_cast<std::size_t>(nblks), 0);
    std::vector<int> order(static_cast<std::size_t>(nblks));
    std::iota(order.begin(), order.end(), 0);
    if (r.scatter_storage) std::reverse(order.begin(), order.end());
    for (int b : order) {
        const int f = bs[static_cast<std::size_t>(b)], nb = bs[static_cast<std::size_t>(b) + 1] - f;
        if (r.scatter_storage && !luv.empty()) luv.push_back(std::numeric_limits<double>::quiet_NaN());
        // When the whole matrix is one block of order 1 it still gets a header and a record,
        // because no block pointers are written in that case to lead to a bare pivot.
        if (nb == 1 && nblks > 1) {
            luv.push_back(T(f, f));
            // The size after the push is the pivot's own 1-based position.
            block_ptr[static_cast<std::size_t>(b)] = static_cast<std::int32_t>(luv.size());
            ++out.elements;
            continue;
        }
        // With several blocks a reader reaches a header only through its
        // pointer, so scattered storage may put a word before it.
        if (r.scatter_storage && nblks > 1) pattern.push_back(kGarbageWord);
        BlockChunk chunk = lay_out_block(T, f, nb, r, rng);
        // The base has to be taken before the chunk's values are appended. With 3 values and a NaN
        // already in luv, the block's values start at 5.
        chunk.record.value_base = static_cast<std::int32_t>(luv.size() + 1);
        block_ptr[static_cast<std::size_t>(b)] = static_cast<std::int32_t>(append_block(pattern, chunk.record));
        luv.insert(luv.end(), chunk.values.begin(), chunk.values.end());
        out.elements += chunk.elements;
        out.multi_pivot_elements += chunk.multi_pivot;
    }
    // The pattern region thus has at least one word.
    if (pattern.empty()) pattern.push_back(0);  // every block a singleton

    // Preserved matrix in column form.
    const bool pres = r.preserve;
    std::vector<std::int32_t> cp(static_cast<std::size_t>(n) + 1, 0);
    // Counts per column turn into pointers by a running sum from cp[0] = 1, so cp[j-1] is where
    // column j starts. Counts 2, 0, 1 give 1, 3, 3, 4, and the empty column 2 has equal bounds.
    // The entries are already sorted by column, so rows and values can be copied in order.
    for (const Entry& e : kept) ++cp[static_cast<std::size_t>(e.col)];
    cp[0] = 1;
    for (int j = 1; j <= n; ++j) cp[static_cast<std::size_t>(j)] += cp[static_cast<std::size_t>(j - 1)];
    const int nz = static_cast<int>(kept.size());

    // Integer area.
    std::vector<std::int32_t>& I = out.index;
    I.assign(static_cast<std::size_t>(r.index_lead), kGarbageWord);
    const std::int32_t k3 = static_cast<std::int32_t>(I.size() + 1);
    if (pres) {
        I.insert(I.end(), cp.begin(), cp.end());
        for (const Entry& e : kept) I.push_back(e.row);
    }
    // The same pointer scheme by row: off-diagonal row lengths 1, 0, 2 give 1, 2, 2, 4.
    std::vector<std::int32_t> rowptr(static_cast<std::size_t>(n) + 1, 1);
    if (nblks > 1) {
        for (int k = 1; k <= n; ++k) {
            // Columns go out in the same row-by-row order as their values in the real area, so one
            // row pointer serves both lists.
            for (const auto& [l, v] : off[static_cast<std::size_t>(k)]) I.push_back(l);
            rowptr[static_cast<std::size_t>(k)] =
                rowptr[static_cast<std::size_t>(k - 1)] + static_cast<std::int32_t>(off[static_cast<std::size_t>(k)].size());
        }
    }
    const std::int32_t k4 = static_cast<std::int32_t>(I.size() + 1);
    I.insert(I.end(), pattern.begin(), pattern.end());
    TrailingWords tw;
    if (nblks > 1) {
        tw.block_ptr = block_ptr;
        tw.block_range.assign(bs.begin(), bs.end());
        tw.offdiag_rowptr = rowptr;
    }
    tw.col_perm.assign(q.begin(), q.end());
    tw.row_perm.assign(p.begin(), p.end());
    tw.other.transa = r.transa;
    tw.other.nzoff = nzoff;
    tw.other.nblks = nblks;
    tw.other.preserved = pres ? 1 : 0;
    // This count is taken after summing, whereas ne_given defaults to the raw number of triplets.
    // Five triplets with one repeated position give 4 here and 5 there.
    tw.other.ne_prime = pres ? nz : static_cast<int>(entries.size());
    tw.other.n = n;
    tw.other.ne_given = r.ne_given >= 0 ? r.ne_given : static_cast<int>(m.value.size());
    // The trailing words must come last, because they are located from the end of the area, which
    // becomes KEEP(5).
    append_trailing(I, tw);

    // Real area.
    std::vector<double>& V = out.value;
    V.assign(static_cast<std::size_t>(r.value_lead), std::numeric_limits<double>::quiet_NaN());
    const std::int32_t k1 = static_cast<std::int32_t>(V.size() + 1);
    // The real area mirrors the integer area: preserved values, off-diagonal values, LU values.
    // Each part that is left out there is left out here too.
    if (pres)
        for (const Entry& e : kept) V.push_back(e.value);
    if (nblks > 1)
        for (int k = 1; k <= n; ++k)
            for (const auto& [l, v] : off[static_cast<std::size_t>(k)]) V.push_back(v);
    V.insert(V.end(), luv.begin(), luv.end());

    out.keep[0] = k1;
    out.keep[1] = static_cast<std::int32_t>(V.size());
    out.keep[2] = k3;
    out.keep[3] = k4;
    out.keep[4] = static_cast<std::int32_t>(I.size());
    return out;
}

// The draws come in a fixed sequence from one generator, so adding or moving one changes the
// matrices that existing seeds produce. The standard does not fix the output of its shuffle and
// distributions, so another library may give another matrix for the same seed.
ScrambledBlockMatrix scrambled_block_triangular(const std::vector<int>& block_orders, double block_density,
                                                double offdiag_density, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto sign = [&] { return unit(rng) < 0.5 ? -1.0 : 1.0; };
    std::vector<int> bs{1};
    // Orders {2, 1, 3} give starts 1, 3, 4, 7, hence n = 6.
    for (int nb : block_orders) bs.push_back(bs.back() + nb);
    const int n = bs.back() - 1;
    const int nblks = static_cast<int>(block_orders.size());

    ScrambledBlockMatrix s;
    std::vector<int> p = identity_order(n), q = identity_order(n);
    std::shuffle(p.begin(), p.end(), rng);
    std::shuffle(q.begin(), q.end(), rng);
    Triplets& m = s.m;
    m.rows = m.cols = n;
    // Position (k, l) of the block form is entry (p[k-1], q[l-1]) of M.
    auto add = [&](int k, int l, double v) {
        m.row.push_back(p[static_cast<std::size_t>(k - 1)]);
        m.col.push_back(q[static_cast<std::size_t>(l - 1)]);
        m.value.push_back(v);
    };
    for (int b = 0; b < nblks; ++b) {
        const int f = bs[static_cast<std::size_t>(b)], e = bs[static_cast<std::size_t>(b) + 1] - 1;
        for (int l = f; l <= e; ++l) {
            for (int k = f; k <= e; ++k) {
                if (k == l)
                    add(k, l, sign() * (1.0 + unit(rng)));
                else if (unit(rng) < block_density)
                    add(k, l, 3.0 * unit(rng) - 1.5);  // may exceed the diagonal: row interchanges
            }
            // Rows of earlier blocks only, so nothing falls below the diagonal blocks and
            // build_factors accepts the result with this recipe.
            for (int k = 1; k < f; ++k)
                if (unit(rng) < offdiag_density) add(k, l, 2.0 * unit(rng) - 1.0);
        }
    }
    s.recipe.row_order = p;
    s.recipe.col_order = q;
    s.recipe.block_first = bs;
    return s;
}

namespace {

// A copy of `data` with `kGuard` sentinel words on either side.
constexpr std::size_t kGuard = 16;

// Works on a copy, so the caller's vector stays available as the reference to compare with after
// the call. data() points past the front guards, and contents() leaves both guards out.
template <class T>
struct Guarded {
    std::vector<T> store;
    T guard;
    Guarded(const std::vector<T>& data, T guard_value) : guard(guard_value) {
        store.assign(data.size() + 2 * kGuard, guard_value);
        std::copy(data.begin(), data.end(), store.begin() + kGuard);
    }
    T* data() { return store.data() + kGuard; }
    std::vector<T> contents() const {
        return std::vector<T>(store.begin() + kGuard, store.end() - kGuard);
    }
    bool guards_intact() const {
        for (std::size_t k = 0; k < kGuard; ++k)
            if (!same(store[k], guard) || !same(store[store.size() - 1 - k], guard)) return false;
        return true;
    }
    // Bit for bit, so that NaN guard words compare equal to themselves.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    static bool same(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
};

template <class T>
bool same_words(const std::vector<T>& a, const std::vector<T>& b) {
    // Comparing bytes lets NaN filler in the real area count as unchanged, which == would not. The
    // empty test keeps a possibly null data pointer away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

SolveOutcome guarded_solve(int n, const std::vector<double>& value, const std::vector<std::int32_t>& index,
                           const std::int32_t keep[20], const std::vector<double>& b, const SolveOptions& opt) {
    constexpr double kGuardReal = -7.0e77, kXFill = 9.0e99, kWFill = 8.0e88;
    constexpr std::int32_t kGuardInt = -424242;
    // B, X and W are sized for the N passed, which a test may set wrong.
    const std::int32_t N = opt.n == SolveOptions::kOrderOfFactors ? n : opt.n;
    const std::size_t nn = static_cast<std::size_t>(std::max(N, 0));
    std::vector<double> b_v = b;
    // The right-hand side is cut or padded with zeros to the N passed, so that it matches the size
    // of the other arrays.
    b_v.resize(nn, 0.0);

    std::vector<std::int32_t> keep_v(keep, keep + 20), icntl_v(20);
    std::vector<double> cntl_v(10);
    {
        // The KEEP array set here is dropped, as the call uses the caller's. The option overrides
        // must follow this call, or the defaults would replace them.
        std::int32_t k[20];
        YB62ID(k, cntl_v.data(), icntl_v.data());
    }
    icntl_v[2] = opt.print_level;
    icntl_v[7] = opt.irstep;
    if (opt.eps >= 0.0) cntl_v[2] = opt.eps;
    std::vector<std::int32_t> info_v(40);
    std::vector<double> rinfo_v(20);
    // Each word gets its own start value, so a stray write or a copy from a neighbouring word
    // shows up in the comparison afterwards.
    for (int k = 0; k < 40; ++k) info_v[static_cast<std::size_t>(k)] = 1000 + k;
    for (int k = 0; k < 20; ++k) rinfo_v[static_cast<std::size_t>(k)] = 0.5 + k;

    Guarded<double> gvalue(value, kGuardReal), gb(b_v, kGuardReal), gx(std::vector<double>(nn, kXFill), kGuardReal),
        gw(std::vector<double>(4 * nn, kWFill), kGuardReal), gcntl(cntl_v, kGuardReal), grinfo(rinfo_v, kGuardReal);
    Guarded<std::int32_t> gindex(index, kGuardInt), gkeep(keep_v, kGuardInt), gicntl(icntl_v, kGuardInt),
        ginfo(info_v, kGuardInt);

    const std::int32_t JOB = opt.job, TRANSC = opt.transc;
    // The lengths passed leave out the guards, so an access just past the declared end lands in a
    // guard word.
    const std::int32_t LVALUE = static_cast<std::int32_t>(value.size());
    const std::int32_t LINDEX = static_cast<std::int32_t>(index.size());
    YB62CD(&N, &JOB, &TRANSC, &LVALUE, &LINDEX, gvalue.data(), gindex.data(), gkeep.data(), gb.data(), gx.data(),
           gw.data(), gcntl.data(), gicntl.data(), ginfo.data(), grinfo.data());

    SolveOutcome out;
    out.x = gx.contents();
    out.w = gw.contents();
    const std::vector<std::int32_t> info_after = ginfo.contents();
    const std::vector<double> rinfo_after = grinfo.contents();
    // If the call leaves one of these words alone, its start value comes back: 1000 for INFO(1),
    // 1023 for INFO(24), 6.5 and 7.5 for RINFO(7) and RINFO(8).
    out.info1 = info_after[0];
    out.info24 = info_after[23];
    out.omega1 = rinfo_after[6];
    out.omega2 = rinfo_after[7];
    out.guards_intact = gvalue.guards_intact() && gb.guards_intact() && gx.guards_intact() && gw.guards_intact() &&
                        gcntl.guards_intact() && grinfo.guards_intact() && gindex.guards_intact() &&
                        gkeep.guards_intact() && gicntl.guards_intact() && ginfo.guards_intact();
    // Guards catch writes beside an array; this comparison catches writes inside the arrays that
    // are meant as input.
    out.inputs_unchanged = same_words(gb.contents(), b_v) && same_words(gvalue.contents(), value) &&
                           same_words(gindex.contents(), index) && same_words(gkeep.contents(), keep_v) &&
                           same_words(gcntl.contents(), cntl_v) && same_words(gicntl.contents(), icntl_v);
    out.other_info_untouched = true;
    for (int k = 0; k < 40; ++k)
        if (k != 0 && k != 23 && info_after[static_cast<std::size_t>(k)] != info_v[static_cast<std::size_t>(k)])
            out.other_info_untouched = false;
    for (int k = 0; k < 20; ++k)
        if (k != 6 && k != 7 && !Guarded<double>::same(rinfo_after[static_cast<std::size_t>(k)], rinfo_v[static_cast<std::size_t>(k)]))
            out.other_info_untouched = false;
    // With N zero or negative X is empty and this is true.
    out.x_untouched = std::all_of(out.x.begin(), out.x.end(), [](double v) { return v == kXFill; });
    // The first 2N entries of W are left out of the test, so writing to them does not clear the
    // flag.
    out.w_tail_untouched = std::all_of(out.w.begin() + static_cast<std::ptrdiff_t>(2 * nn), out.w.end(),
                                       [](double v) { return v == kWFill; });
    return out;
}

}  // namespace yb62::test
