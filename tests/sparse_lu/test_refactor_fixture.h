// Test fixtures for the refactorization: kept patterns built without the
// factorizer, and an independent reader of the factors it leaves.
//
// A problem is a matrix B already in pivot order (block upper triangular,
// diagonal blocks given) together with row and column orders, so that the
// matrix handed to YB62BD is M(row_order(k), col_order(l)) = B(k, l).  For
// every diagonal block of order > 1 the LU element records are produced by
// a small symbolic multifrontal elimination of the block's pattern in the
// natural order: fronts, optional continuation of a front by the next pivot,
// several pivots per element, and the children of each element coded as
// LUson, Uson or Lson by which of their rows and columns lie inside.  The
// records are thus valid input for the replay, and the replay's result can
// be compared with a dense LU of B's blocks without pivoting.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/factor_builder.h"
#include "tools/matrix_market.h"

namespace yb62::test::refactor {

// Dense n x n matrix, 1-based, by columns.
struct Dense {
    int n = 0;
    std::vector<double> a;
    explicit Dense(int n_ = 0) : n(n_), a(std::size_t(n_) * n_, 0.0) {}
    double& operator()(int i, int j) { return a[std::size_t(j - 1) * n + (i - 1)]; }
    double operator()(int i, int j) const { return a[std::size_t(j - 1) * n + (i - 1)]; }
};

struct Record {
    int npiv = 0;
    std::vector<int> rows, cols, children;
    int f1 = 0, f2 = 0;  // front words (first element of a front only)
};

struct BlockRecords {
    std::vector<Record> elements;
    int npiv = 0;  // pivots found (the block order unless singular)
    int luson = 0, uson = 0, lson = 0, continued = 0;
};

struct SimOptions {
    int group = 1;            // pivots per element at most
    bool amalgamate = false;  // continue a front with the next pivot when it fits
    bool shuffle = true;      // store the lists in a scrambled order
    std::uint64_t seed = 1;
};

// Symbolic elimination of an nb x nb pattern (1-based, pattern[i][j]) in
// the natural order.  Every diagonal entry must be present.
inline BlockRecords simulate_block(int nb, const std::vector<std::vector<char>>& pattern, const SimOptions& opt);

struct Problem {
    int n = 0;
    std::vector<int> row_order, col_order;  // 1-based contents
    std::vector<int> bs;                    // block starts, then n+1
    Dense B;                                // pivot-ordered values
    std::vector<std::vector<char>> S;       // pattern of B
    std::vector<BlockRecords> blocks;       // records of blocks of order > 1 (empty for singletons)
};

// A random problem: block orders as given, diagonal blocks filled with
// probability `density` (diagonal always present and dominant), entries
// above the blocks with probability `offdensity`, random orders.
inline Problem random_problem(const std::vector<int>& block_orders, double density, double offdensity,
                       const SimOptions& opt, std::uint64_t seed, bool scramble = true);
// New values on the same pattern (diagonally dominant again).
inline void new_values(Problem& p, std::uint64_t seed);

// The triplets of M (or of M' when `transpose`).
inline mm::Triplets triplets(const Problem& p, bool transpose = false);

// Words of INDEX(K4..K5): LU pattern, block arrays, permutations, other data.
// Unused words (singleton pointers, the off-diagonal row pointers, the value
// bases) are filled with junk, as they are recomputed.
inline std::vector<std::int32_t> kept_words(const Problem& p, int ne_given, int transa = 0);

// Arrays for one YB62BD call with guard words around VALUE and INDEX.
struct Call {
    static constexpr int kGuard = 16;
    static constexpr std::int32_t kIntGuard = 0x5a5a5a5a;
    static constexpr double kRealGuard = -7.25e300;
    std::vector<double> vbuf;
    std::vector<std::int32_t> ibuf;
    std::int32_t lvalue = 0, lindex = 0;
    std::int32_t keep[20] = {};
    std::int32_t icntl[20] = {};
    double cntl[10] = {};
    std::int32_t info[40] = {};
    double rinfo[20] = {};
    double* value() { return vbuf.data() + kGuard; }
    std::int32_t* index() { return ibuf.data() + kGuard; }
    bool guards_intact() const {
        for (int k = 0; k < kGuard; ++k) {
            if (vbuf[k] != kRealGuard || vbuf[vbuf.size() - 1 - k] != kRealGuard) return false;
            if (ibuf[k] != kIntGuard || ibuf[ibuf.size() - 1 - k] != kIntGuard) return false;
        }
        return true;
    }
};

// Sets up a call: triplets at the front, the kept words at the end of an
// INDEX of length lindex (0: just enough plus `slack`), VALUE of length
// lvalue (0: generous).  ICNTL from YB62ID with printing off.
inline Call prepare(const Problem& p, const mm::Triplets& t, std::int32_t lindex = 0, std::int32_t lvalue = 0,
             int transa = 0);
// The same with the given kept words, those a successful call left for
// instance (the fixture's hold junk off-diagonal row pointers).
inline Call prepare_kept(const Problem& p, const mm::Triplets& t, const std::vector<std::int32_t>& kept,
                         std::int32_t lindex = 0, std::int32_t lvalue = 0);
inline void run(Call& c, int n, int ne, int job, int transa);

// The factors as the layout describes them, read independently.
struct ReadFactors {
    bool ok = false;
    std::string error;
    int n = 0, nblks = 0, nzoff = 0, nz = 0, preserved = 0, transa = 0, ne_given = 0;
    std::vector<int> row_order, col_order, bs;
    Dense L, U;  // block diagonal, pivot order; singletons: L = 1, U = pivot
    Dense off;   // off-diagonal part (pivot order)
    // Preserved matrix in column form (when preserved).
    std::vector<int> pcolptr, prow;
    std::vector<double> pval;
    int elements = 0;
};
inline ReadFactors read_factors(const double* value, const std::int32_t* index, const std::int32_t* keep, int lvalue,
                         int lindex, int n);

// Largest |(L U)(i,j) - B(i,j)| over the diagonal blocks, relative to max|B|.
inline double block_residual(const ReadFactors& f, const Dense& B);

// ---------------------------------------------------------------------------
// Implementations.

inline BlockRecords simulate_block(int nb, const std::vector<std::vector<char>>& S, const SimOptions& opt) {
    struct CB {
        std::vector<int> rows, cols;
        std::vector<char> rl, cl;
        bool alive = false;
    };
    std::mt19937_64 rng(opt.seed);
    BlockRecords out;
    std::vector<CB> cbs(nb + 1);
    int k = 1;
    while (k <= nb) {
        std::vector<int> FR, FC;
        std::vector<char> inR(nb + 2, 0), inC(nb + 2, 0);
        auto add = [](std::vector<int>& list, std::vector<char>& in, int x) {
            if (!in[x]) {
                in[x] = 1;
                list.push_back(x);
            }
        };
        auto drop = [](std::vector<int>& list, std::vector<char>& in, int x) {
            if (in[x]) {
                in[x] = 0;
                list.erase(std::find(list.begin(), list.end(), x));
            }
        };
        const std::size_t first = out.elements.size();
        int f1 = 0, f2 = 0, last_e = 0;
        std::vector<int> piv;
        bool prev_in_front = false;
        for (;;) {
            for (int i = k + 1; i <= nb; ++i)
                if (S[i][k]) add(FR, inR, i);
            for (int j = k + 1; j <= nb; ++j)
                if (S[k][j]) add(FC, inC, j);
            for (int m = 1; m <= nb; ++m) {
                CB& c = cbs[m];
                if (!c.alive) continue;
                bool hasc = false, hasr = false;
                for (std::size_t q = 0; q < c.cols.size(); ++q) hasc = hasc || (c.cl[q] && c.cols[q] == k);
                for (std::size_t q = 0; q < c.rows.size(); ++q) hasr = hasr || (c.rl[q] && c.rows[q] == k);
                // Pivots of the element being built are still pending in
                // the elements (assembled when the element is stored).
                const int pending = piv.empty() ? k : piv.front();
                if (hasc)
                    for (std::size_t q = 0; q < c.rows.size(); ++q) {
                        if (!c.rl[q]) continue;
                        if (c.rows[q] < pending) throw std::logic_error("simulate_block: live eliminated row");
                        if (c.rows[q] > k) add(FR, inR, c.rows[q]);
                    }
                if (hasr)
                    for (std::size_t q = 0; q < c.cols.size(); ++q) {
                        if (!c.cl[q]) continue;
                        if (c.cols[q] < pending) throw std::logic_error("simulate_block: live eliminated column");
                        if (c.cols[q] > k) add(FC, inC, c.cols[q]);
                    }
            }
            drop(FR, inR, k);
            drop(FC, inC, k);
            piv.push_back(k);
            const bool next_fits = opt.amalgamate && k + 1 <= nb && inR[k + 1] && inC[k + 1];
            if (static_cast<int>(piv.size()) >= opt.group || !next_fits) {
                Record r;
                r.npiv = static_cast<int>(piv.size());
                r.rows = FR;
                r.cols = FC;
                const int e = static_cast<int>(out.elements.size()) + 1;
                if (prev_in_front) {
                    r.children.push_back(e - 1);
                    ++out.luson;
                    ++out.continued;
                }
                auto is_piv = [&](int x) { return x >= piv.front() && x <= piv.back(); };
                for (int m = 1; m <= nb; ++m) {
                    CB& c = cbs[m];
                    if (!c.alive) continue;
                    bool rin = true, cin = true, anyr = false, anyc = false;
                    for (std::size_t q = 0; q < c.rows.size(); ++q) {
                        if (!c.rl[q]) continue;
                        if (inR[c.rows[q]] || is_piv(c.rows[q]))
                            anyr = true;
                        else
                            rin = false;
                    }
                    for (std::size_t q = 0; q < c.cols.size(); ++q) {
                        if (!c.cl[q]) continue;
                        if (inC[c.cols[q]] || is_piv(c.cols[q]))
                            anyc = true;
                        else
                            cin = false;
                    }
                    if (rin && cin) {
                        r.children.push_back(m);
                        c.alive = false;
                        ++out.luson;
                    } else if (rin && anyc) {
                        r.children.push_back(nb + m);
                        for (std::size_t q = 0; q < c.cols.size(); ++q)
                            if (c.cl[q] && (inC[c.cols[q]] || is_piv(c.cols[q]))) c.cl[q] = 0;
                        ++out.uson;
                    } else if (cin && anyr) {
                        r.children.push_back(2 * nb + m);
                        for (std::size_t q = 0; q < c.rows.size(); ++q)
                            if (c.rl[q] && (inR[c.rows[q]] || is_piv(c.rows[q]))) c.rl[q] = 0;
                        ++out.lson;
                    }
                }
                f1 = std::max(f1, r.npiv + static_cast<int>(FC.size()));
                f2 = std::max(f2, r.npiv + static_cast<int>(FR.size()));
                if (opt.shuffle) {
                    std::shuffle(r.rows.begin(), r.rows.end(), rng);
                    std::shuffle(r.cols.begin(), r.cols.end(), rng);
                    std::shuffle(r.children.begin(), r.children.end(), rng);
                }
                out.elements.push_back(r);
                last_e = e;
                piv.clear();
                prev_in_front = true;
            }
            if (!next_fits) break;
            ++k;
        }
        out.elements[first].f1 = f1;
        out.elements[first].f2 = f2;
        if (!FR.empty() && !FC.empty()) {
            CB& c = cbs[last_e];
            c.rows = FR;
            c.cols = FC;
            c.rl.assign(FR.size(), 1);
            c.cl.assign(FC.size(), 1);
            c.alive = true;
        }
        ++k;
    }
    for (int m = 1; m <= nb; ++m) {
        const CB& c = cbs[m];
        if (!c.alive) continue;
        for (char x : c.rl)
            if (x) throw std::logic_error("simulate_block: contribution block left over");
    }
    out.npiv = nb;
    return out;
}

inline Problem random_problem(const std::vector<int>& block_orders, double density, double offdensity,
                              const SimOptions& opt, std::uint64_t seed, bool scramble) {
    Problem p;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    p.bs.push_back(1);
    for (int o : block_orders) p.bs.push_back(p.bs.back() + o);
    p.n = p.bs.back() - 1;
    const int n = p.n;
    p.B = Dense(n);
    p.S.assign(n + 1, std::vector<char>(n + 1, 0));
    const int nblks = static_cast<int>(block_orders.size());
    for (int b = 0; b < nblks; ++b) {
        const int k1 = p.bs[b], k2 = p.bs[b + 1] - 1;
        for (int i = k1; i <= k2; ++i) {
            for (int j = k1; j <= k2; ++j)
                if (i == j || u(rng) < density) p.S[i][j] = 1;
            for (int j = k2 + 1; j <= n; ++j)
                if (u(rng) < offdensity) p.S[i][j] = 1;
        }
    }
    new_values(p, seed * 7 + 3);
    for (int b = 0; b < nblks; ++b) {
        const int k1 = p.bs[b], nb = p.bs[b + 1] - k1;
        if (nb == 1 && nblks > 1) {  // a singleton of the block form has no records
            p.blocks.emplace_back();
            continue;
        }
        std::vector<std::vector<char>> loc(nb + 1, std::vector<char>(nb + 1, 0));
        for (int i = 1; i <= nb; ++i)
            for (int j = 1; j <= nb; ++j) loc[i][j] = p.S[k1 + i - 1][k1 + j - 1];
        SimOptions o = opt;
        o.seed = opt.seed + 31 * b;
        p.blocks.push_back(simulate_block(nb, loc, o));
    }
    p.row_order.resize(n);
    p.col_order.resize(n);
    for (int k = 0; k < n; ++k) p.row_order[k] = p.col_order[k] = k + 1;
    if (scramble) {
        std::shuffle(p.row_order.begin(), p.row_order.end(), rng);
        std::shuffle(p.col_order.begin(), p.col_order.end(), rng);
    }
    return p;
}

inline void new_values(Problem& p, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = p.n;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) p.B(i, j) = p.S[i][j] ? u(rng) : 0.0;
    for (std::size_t b = 0; b + 1 < p.bs.size(); ++b) {
        for (int i = p.bs[b]; i < p.bs[b + 1]; ++i) {
            double s = 1.0;
            for (int j = p.bs[b]; j < p.bs[b + 1]; ++j)
                if (j != i) s += std::abs(p.B(i, j));
            p.B(i, i) = p.B(i, i) < 0 ? -s : s;
        }
    }
}

inline mm::Triplets triplets(const Problem& p, bool transpose) {
    mm::Triplets t;
    t.rows = t.cols = p.n;
    for (int l = 1; l <= p.n; ++l)
        for (int k = 1; k <= p.n; ++k) {
            if (!p.S[k][l]) continue;
            int r = p.row_order[k - 1], c = p.col_order[l - 1];
            if (transpose) std::swap(r, c);
            t.row.push_back(r);
            t.col.push_back(c);
            t.value.push_back(p.B(k, l));
        }
    return t;
}

inline std::vector<std::int32_t> kept_words(const Problem& p, int ne_given, int transa) {
    const int n = p.n;
    const int nblks = static_cast<int>(p.bs.size()) - 1;
    std::vector<std::int32_t> w;  // w[q-1] is relative position q (INDEX(K4+q-1))
    TrailingWords t;
    t.block_ptr.assign(nblks, 999);
    bool any = false;
    for (int b = 0; b < nblks; ++b) {
        const BlockRecords& br = p.blocks[b];
        if (p.bs[b + 1] - p.bs[b] == 1 && nblks > 1) continue;
        any = true;
        // Words the replay never reads are left as junk: the value base and positions.
        BlockRecord rec;
        rec.value_base = 777;
        rec.npiv = br.npiv;
        for (const Record& r : br.elements) {
            ElementRecord e;
            e.value_pos = -3;
            e.npiv = r.npiv;
            e.rows.assign(r.rows.begin(), r.rows.end());
            e.cols.assign(r.cols.begin(), r.cols.end());
            e.children.assign(r.children.begin(), r.children.end());
            e.front_cols = r.f1;
            e.front_rows = r.f2;
            rec.max_lrows = std::max(rec.max_lrows, static_cast<std::int32_t>(e.rows.size()));
            rec.max_ucols = std::max(rec.max_ucols, static_cast<std::int32_t>(e.cols.size()));
            rec.elements.push_back(std::move(e));
        }
        t.block_ptr[b] = static_cast<std::int32_t>(append_block(w, rec));
    }
    if (!any) w.push_back(0);
    if (nblks > 1) {
        t.block_range.assign(p.bs.begin(), p.bs.end());
        t.offdiag_rowptr.assign(n + 1, 0x1234);
    }
    t.col_perm.assign(p.col_order.begin(), p.col_order.end());
    t.row_perm.assign(p.row_order.begin(), p.row_order.end());
    int nnz = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) nnz += p.S[i][j];
    t.other = {
        .transa = transa, .nzoff = 4321, .nblks = nblks, .preserved = 0, .ne_prime = nnz, .n = n, .ne_given = ne_given};
    append_trailing(w, t);
    return w;
}

inline Call prepare(const Problem& p, const mm::Triplets& t, std::int32_t lindex, std::int32_t lvalue, int transa) {
    return prepare_kept(p, t, kept_words(p, static_cast<int>(t.size()), transa), lindex, lvalue);
}

inline Call prepare_kept(const Problem& p, const mm::Triplets& t, const std::vector<std::int32_t>& kept,
                         std::int32_t lindex, std::int32_t lvalue) {
    Call c;
    const int ne = static_cast<int>(t.size());
    const int n = p.n;
    const std::int64_t ireq = std::int64_t(ne) + 2 * n + std::max(n + 1, 2 * ne) + std::int64_t(kept.size()) + 1;
    std::int64_t elements = 0;
    for (const BlockRecords& b : p.blocks) elements += static_cast<std::int64_t>(b.elements.size());
    if (lindex == 0) lindex = static_cast<std::int32_t>(ireq + 8 * n + 3 * ne + 4 * elements + 64);
    if (lvalue == 0) lvalue = static_cast<std::int32_t>(4 * ne + 3 * std::int64_t(n) * n + 64);
    c.lindex = lindex;
    c.lvalue = lvalue;
    c.ibuf.assign(std::size_t(lindex) + 2 * Call::kGuard, Call::kIntGuard);
    c.vbuf.assign(std::size_t(lvalue) + 2 * Call::kGuard, Call::kRealGuard);
    std::int32_t* idx = c.index();
    for (int k = 0; k < lindex; ++k) idx[k] = -99;  // junk below the kept words
    for (int k = 0; k < ne; ++k) {
        idx[k] = t.row[k];
        idx[ne + k] = t.col[k];
        c.value()[k] = t.value[k];
    }
    const std::int32_t k4 = lindex - static_cast<std::int32_t>(kept.size()) + 1;
    std::copy(kept.begin(), kept.end(), idx + (k4 - 1));
    YB62ID(c.keep, c.cntl, c.icntl);
    c.icntl[2] = 0;
    c.keep[3] = k4;
    c.keep[4] = lindex;
    return c;
}

inline void run(Call& c, int n, int ne, int job, int transa) {
    YB62BD(&n, &ne, &job, &transa, &c.lvalue, &c.lindex, c.value(), c.index(), c.keep, c.cntl, c.icntl, c.info,
           c.rinfo);
}

inline ReadFactors read_factors(const double* value, const std::int32_t* index, const std::int32_t* keep, int lvalue,
                                int lindex, int n) {
    ReadFactors f;
    auto I = [&](std::int64_t p) {
        if (p < 1 || p > lindex) throw std::out_of_range("INDEX(" + std::to_string(p) + ")");
        return index[p - 1];
    };
    auto V = [&](std::int64_t p) {
        if (p < 1 || p > lvalue) throw std::out_of_range("VALUE(" + std::to_string(p) + ")");
        return value[p - 1];
    };
    try {
        const std::int64_t k1 = keep[0], k2 = keep[1], k3 = keep[2], k4 = keep[3], k5 = keep[4];
        if (!(k1 >= 1 && k1 <= k2 && k2 <= lvalue && k3 >= 1 && k3 <= k4 && k4 <= k5 && k5 <= lindex))
            throw std::out_of_range("KEEP");
        f.n = n;
        auto word = [&](int w) { return I(other_data_position(k5, w)); };
        f.transa = word(other_data::kTransa);
        f.nzoff = word(other_data::kNzoff);
        f.nblks = word(other_data::kNblks);
        f.preserved = word(other_data::kPreserved);
        f.nz = word(other_data::kNePrime);
        if (word(other_data::kN) != n) throw std::out_of_range("stored N");
        f.ne_given = word(other_data::kNeGiven);
        const int nblks = f.nblks;
        const TrailingRegions top = trailing_regions(k5, n, std::max(nblks, 1));
        for (int k = 1; k <= n; ++k) {
            f.row_order.push_back(I(top.row_perm + k - 1));
            f.col_order.push_back(I(top.col_perm + k - 1));
        }
        std::vector<int> bp;
        if (nblks > 1) {
            for (int b = 0; b <= nblks; ++b) f.bs.push_back(I(top.block_range + b));
            for (int b = 0; b < nblks; ++b) bp.push_back(I(top.block_ptr + b));
        } else {
            f.bs = {1, n + 1};
            bp = {1};
        }
        const std::int64_t pint = f.preserved ? n + 1 + f.nz : 0, preal = f.preserved ? f.nz : 0;
        const std::int64_t x0 = k1 + preal + (nblks > 1 ? f.nzoff : 0);
        if (k4 != k3 + pint + (nblks > 1 ? f.nzoff : 0)) throw std::out_of_range("K4 against K3");
        f.L = Dense(n);
        f.U = Dense(n);
        f.off = Dense(n);
        for (int b = 0; b < nblks; ++b) {
            const int first = f.bs[b], nb = f.bs[b + 1] - first;
            if (nb == 1 && nblks > 1) {
                f.L(first, first) = 1.0;
                f.U(first, first) = V(x0 + bp[b] - 1);
                ++f.elements;
                continue;
            }
            const std::int64_t h = nblks > 1 ? k4 + bp[b] - 1 : k4;
            const std::int64_t vb = x0 + I(h + block_word::kValueBase) - 1;
            const int ne = I(h + block_word::kNumElements);
            const std::int64_t base = h + kBlockHeaderWords + ne;
            int r = 0;
            for (int e = 1; e <= ne; ++e) {
                const std::int64_t E = base + I(h + kBlockHeaderWords - 1 + e) - 1;
                const std::int64_t W = vb + I(E + lu_word::kValuePos) - 1;
                const int np = I(E + lu_word::kNpiv), nu = I(E + lu_word::kNcolsU), nl = I(E + lu_word::kNrowsL);
                const std::int64_t rows = E + kLuElementHeaderWords - 1, cols = rows + nl;
                const std::int64_t cld = np + nl;
                auto g = [&](int local) { return first + local - 1; };
                for (int j = 1; j <= np; ++j) {
                    for (int a = 1; a <= np; ++a) {
                        const double v = V(W + (j - 1) * cld + a - 1);
                        if (a <= j)
                            f.U(g(r + a), g(r + j)) = v;
                        else
                            f.L(g(r + a), g(r + j)) = v;
                    }
                    for (int i = 1; i <= nl; ++i) {
                        const int row = I(rows + i);
                        if (row < 1 || row > nb) throw std::out_of_range("row index");
                        f.L(g(row), g(r + j)) = V(W + (j - 1) * cld + np + i - 1);
                    }
                    f.L(g(r + j), g(r + j)) = 1.0;
                }
                for (int i = 1; i <= nu; ++i) {
                    const int col = I(cols + i);
                    if (col < 1 || col > nb) throw std::out_of_range("column index");
                    for (int a = 1; a <= np; ++a) f.U(g(r + a), g(col)) = V(W + np * cld + (i - 1) * np + a - 1);
                }
                r += np;
                ++f.elements;
            }
        }
        if (nblks > 1) {
            const std::int64_t op = top.offdiag_rowptr;
            for (int k = 1; k <= n; ++k)
                for (std::int64_t q = I(op + k - 1); q < I(op + k); ++q) {
                    const int col = I(k3 + pint + q - 1);
                    f.off(k, col) += V(k1 + preal + q - 1);
                }
        }
        if (f.preserved) {
            for (int k = 0; k <= n; ++k) f.pcolptr.push_back(I(k3 + k));
            for (int q = 1; q <= f.nz; ++q) {
                f.prow.push_back(I(k3 + n + q));
                f.pval.push_back(V(k1 + q - 1));
            }
        }
        f.ok = true;
    } catch (const std::exception& e) {
        f.error = e.what();
    }
    return f;
}

inline double block_residual(const ReadFactors& f, const Dense& B) {
    double bmax = 0.0, rmax = 0.0;
    for (double v : B.a) bmax = std::max(bmax, std::abs(v));
    for (std::size_t b = 0; b + 1 < f.bs.size(); ++b) {
        const int k1 = f.bs[b], k2 = f.bs[b + 1] - 1;
        for (int i = k1; i <= k2; ++i)
            for (int j = k1; j <= k2; ++j) {
                double s = 0.0;
                for (int t = k1; t <= std::min(i, j); ++t) s += f.L(i, t) * f.U(t, j);
                rmax = std::max(rmax, std::abs(s - B(i, j)));
            }
    }
    return bmax > 0 ? rmax / bmax : rmax;
}

}  // namespace yb62::test::refactor
