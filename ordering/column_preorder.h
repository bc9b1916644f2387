// Fill-reducing column preorders for YB62AD, computed outside the package
// (which allocates nothing) with METIS or Eigen's ordering methods, and the
// placement of such a preorder in INDEX where YB62AD finds it.
//
// YB62AD reads a column preorder when ICNTL(9) is 1 (every diagonal block of
// order two or more is factorized along it) or 2 (a choice per block): N
// words of INDEX at position ICNTL(11), or the last N words when ICNTL(11)
// <= 0; word k is the column of the factorized matrix (A, or A' with
// TRANSA) that comes k-th.  The package checks that it is a permutation
// (INFO(27) = -1 and the default pivot search otherwise) and works in the
// words of INDEX below the region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yb62::ordering {

enum class Method {
    metis,      // nested dissection (METIS_NodeND) of the pattern of M + M'
    amd,        // approximate minimum degree of M + M' (Eigen)
    colamd,     // column approximate minimum degree of M (Eigen)
    automatic,  // colamd when the paired pattern is less than
                // kSymmetricEnough symmetric (see paired_symmetry); else metis
                // from order kNestedDissectionFrom on, amd below it, or there
                // metis when AMD's factor needs at least kNestedDissectionTrial
                // multiply-adds per column (and, for the automatic choice,
                // kNestedDissectionTrialPerEntry per entry of the pattern)
                // and METIS's is sparser (both by symmetric_factor_count)
};

// Parses "metis", "amd", "colamd", "auto"; false for anything else.
bool parse_method(const std::string& text, Method& method);
const char* method_name(Method method);

// The method the package's callers use by default, and the limits of the
// automatic method (chosen by measurements on the collection: nested
// dissection fills least on large meshes, minimum degree is five times
// cheaper to compute and fills a few percent more below 10000; see
// ordering/README.md).
inline constexpr Method kDefaultMethod = Method::automatic;
inline constexpr double kSymmetricEnough = 0.5;
inline constexpr int kNestedDissectionFrom = 10000;
// Below that order nested dissection is tried on blocks whose AMD factor
// needs kNestedDissectionTrial multiply-adds per column (bcsstk13 2.6e4 and
// raefsky1 1.5e5 have more; wang2 9e3, orsreg_1 3e3 and the 2-D and 3-D
// grids of that size fewer), and kept when its factor is sparser.  For the
// least fill (the fill choice, and column_preorder on its own) METIS then
// computes kNestedDissectionSeparators separators per level: bcsstk13's
// factor is 0.96 times as large as with one.  The automatic choice, which is
// after the fastest preparation and factorization, tries it only where the
// factor is also costly per entry of the pattern: METIS takes time in
// proportion to the entries (5 to 10 times AMD's), the factorization in
// proportion to the multiply-adds.  raefsky1 (1640 per entry) and the 3-D
// grids from 18^3 on (20^3: 6300; 18^3: 3900) gain more in ten
// refactorizations than METIS costs; bcsstk13 (610 per entry: 42 entries per
// column) took twice as long to prepare and factorize along METIS as along
// AMD and 1.15 times as long with ten refactorizations, for 6 % fewer
// entries; wang2 (1400), cd3d 15^3 (1760), orsreg_1 and sherman3 took longer
// too.
inline constexpr double kNestedDissectionTrial = 2e4;
inline constexpr int kNestedDissectionSeparators = 3;
inline constexpr double kNestedDissectionTrialPerEntry = 1000;

// The automatic choice hands YB62AD no preorder (the search everywhere)
// when the symbolic factor of the preorder needs fewer than kAutoMinWork
// multiply-adds per column of the blocks its rule passes: such a factor is
// cheap along the search too, and the ordering costs more than the fill
// saves (a power network, LeGresley_2508, with 32 per column took 1.2 times
// as long to prepare, factorize and refactorize ten times along its
// preorder as with the search; YB62AD's rule now excludes it by its long
// columns).  The blocks that gain have 3000 (orsreg_1, sherman3) to 2e5
// (cage10).
inline constexpr double kAutoMinWork = 300;

// The factor of a matrix with the pattern of A + A' (1-based triplets, A's
// diagonal and any duplicates harmless) pivoting on the diagonal in `order`
// (order[k-1] = column at place k): entries of L + U (the diagonal once) and
// the multiply-adds of the elimination.  With a column preorder from
// column_preorder of a symmetric pattern and diagonal pivots this is what
// YB62AD stores (INFO(12)) for a one-block matrix.  O(|L|) time.
struct SymbolicCount {
    std::int64_t entries = 0;
    double multiply_adds = 0;
};
SymbolicCount symmetric_factor_count(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                                     const std::vector<std::int32_t>& order);

// Column preorder of M = A (or A' when transa) of order n, A given by ne
// 1-based triplets (rows[k], cols[k]); entries outside 1..n are ignored,
// duplicates are harmless.  `btf` tells whether YB62AD will permute to block
// triangular form (ICNTL(4) = 1): the symmetric methods then order every
// diagonal block around the diagonal that the package's preordering gives
// it.  Returns order[k-1] = column at place k (1-based columns), a
// permutation of 1..n.
// `rows_by_degree`, when given, is set when the preorder is a COLAMD
// column order of a paired pattern less than kSymmetricEnough symmetric
// (see Prepared).
std::vector<std::int32_t> column_preorder(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                                          bool transa, Method method, bool btf = true, bool* rows_by_degree = nullptr);

// Column order choice of YB62AD (ICNTL(9)).
enum class Choice { search = 0, fill = 1, automatic = 2 };
bool parse_choice(const std::string& text, Choice& choice);  // "spec", "fill", "auto"

// Fraction of the off-diagonal entries (c, j) of the pattern the symmetric
// methods order (see column_preorder) whose mirror (j, c) is there too.
double paired_symmetry(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols, bool transa,
                       bool btf = true);

// True when the pattern of A has structural rank below n (no transversal).
bool structurally_singular(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols);

// What a caller hands to YB62AD for a column order choice: the preorder and
// the ICNTL(9) value (with the automatic choice no preorder, and the
// search, when no block passes YB62AD's rule or the factor along the
// preorder would be cheap: kAutoMinWork).  A structurally singular matrix keeps the pivot search
// (the search, no order): it takes the columns that are short of rows
// first, which is what makes its rank estimate and singularity warning
// reliable, while a preorder can place such a column after the updates that
// give it roundoff-sized entries.  An ordering failure also means the search.
// A COLAMD preorder is a column order: it bounds the fill whatever row
// each column pivots on.  On a far from symmetric paired pattern (where the
// diagonal means nothing to any ordering) YB62AD is then told (ICNTL(9) = 3
// or 4 instead of 1 or 2) to take the row of least degree among those
// passing the threshold: lns_3937 fills 0.94 and cavity05 0.96 times as much
// as with the diagonal preference, with smaller backward errors.  On
// symmetric patterns the diagonal preference stays: without it the
// threshold pivots grow (raefsky1's backward error 1.5e-9 against 4.9e-16)
// and wang2 factorizes three times slower.
struct Prepared {
    std::vector<std::int32_t> order;
    Choice choice = Choice::search;
    bool rows_by_degree = false;
};
// The ICNTL(9) value for a prepared order: 0, 1 or 2 (the choice), plus 2
// when the rows go by degree.
int column_order_control(const Prepared& p);
int column_order_control(Choice choice, bool rows_by_degree);
Prepared prepare_column_order(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                              bool transa, bool btf, Choice choice, Method method = kDefaultMethod);

}  // namespace yb62::ordering

extern "C" {
// For C callers and the package's other interfaces: with the triplets of A
// loaded in INDEX(1..2NE) as YB62AD expects them, computes the column
// preorder of M (method 0 METIS, 1 AMD, 2 COLAMD, 3 automatic), writes it into the last
// N words of INDEX and sets ICNTL(9) (column_order_control), ICNTL(11) = 0 (ICNTL(4) as
// set says whether the block triangular form will be used); as
// prepare_column_order, it keeps ICNTL(9) = 0 for a structurally singular
// matrix.  CHOICE 0
// leaves INDEX alone and only sets ICNTL(9) = 0.  Returns 0, or -1 when the
// arguments are unusable (N < 1, NE < 1, LINDEX < 2*NE + N, CHOICE or METHOD
// out of range) or the ordering library failed; then ICNTL(9) is set to 0.
// A caller sizing INDEX for YB62AD adds N words for the region.
int32_t yb62_prepare_column_order(const int32_t* N, const int32_t* NE, const int32_t* TRANSA,
                                  const int32_t* LINDEX, int32_t* INDEX, int32_t* ICNTL, int32_t CHOICE,
                                  int32_t METHOD);
}
