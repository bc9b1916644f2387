// yb62::SparseLU: a sparse LU factorization that owns its workspace.
//
// Built from a square matrix in 0-based compressed-column form (or from
// coordinate triplets), it factorizes with YB62AD, refactorizes new values
// of the same pattern with YB62BD (falling back to a new analysis when the
// kept pivot order fails), and solves with YB62CD, for one or several
// right-hand sides, with A or its transpose.  The workspace is sized from a
// rule measured on real matrices and grown by the object when the package
// asks for more.  Nothing is printed unless a message handler is given.
// Errors are yb62::Error exceptions with the package's code and text; the
// object stays usable after any of them.
//
// Copying is explicit (copy()), moving is cheap.  An object may be used
// from one thread at a time; different objects may be used in different
// threads at once (capturing messages serialises the calls that capture).
#ifndef YB62_SPARSE_LU_HPP
#define YB62_SPARSE_LU_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#define YB62_CXX_API
#else
#define YB62_CXX_API __attribute__((visibility("default")))
#endif

namespace yb62 {

// Which routine or check raised an error.
enum class Stage { input, analyse, refactorize, solve, memory };

// Error codes that are not the package's INFO(1): the interface's own checks.
// The package's codes (-1 .. -7, and the singular warning 4 when it is
// treated as an error) are passed on unchanged.
enum ErrorCode : int {
    error_invalid_argument = -101,  // shapes, lengths, indices, NaN/Inf, other pattern
    error_not_factorized = -102,    // a solve or refactorization before a factorization
    error_out_of_memory = -103,     // an allocation failed (the object keeps its old state)
    error_too_large = -104,         // a workspace beyond the 32-bit range
    error_singular = 4,             // the package's singular warning, raised as an error
};

class YB62_CXX_API Error : public std::runtime_error {
public:
    Error(int code, Stage stage, const std::string& text, int rank = -1)
        : std::runtime_error(text), m_code(code), m_stage(stage), m_rank(rank) {}
    int code() const noexcept { return m_code; }
    Stage stage() const noexcept { return m_stage; }
    // The estimated rank for a singular matrix (INFO(17)), else -1.
    int rank() const noexcept { return m_rank; }

private:
    int m_code;
    Stage m_stage;
    int m_rank;
};

// Column order of the factorization kernel (passed as ICNTL(9)): the
// kernel's own pivot search (0), a fill-reducing preorder computed by the
// interface (METIS nested dissection or minimum degree) for every block (1),
// or a choice between the two per diagonal block (2, the default here: large
// mesh-like blocks take the preorder, circuit- and flowsheet-like blocks the
// pivot search).  A structurally singular matrix always keeps the search.
enum class ColumnOrder { pivot_search = 0, fill = 1, automatic = 2 };

// Receives every line the package prints (without its newline).
using MessageHandler = std::function<void(const std::string& line)>;

struct Options {
    // Controls passed to the routines (ICNTL/CNTL entries in brackets).
    double pivot_tolerance = 0.1;        // CNTL(1), relative threshold in [0, 1]
    double frontal_growth = 2.0;         // CNTL(2), amalgamation growth, >= 1
    bool block_triangular = true;        // ICNTL(4)
    int pivot_search_columns = 4;        // ICNTL(5)
    bool prefer_diagonal = false;        // ICNTL(6)
    int dense_block_size = 16;           // ICNTL(7)
    ColumnOrder column_order = ColumnOrder::automatic;  // ICNTL(9)
    // Iterative refinement in the solves (ICNTL(8) steps); it also gives
    // the backward error estimates in stats().  Needs keep_matrix.
    int refinement_steps = 0;
    // Keep a copy of the matrix inside the factors (JOB = 1): needed for
    // refinement; costs NE reals and N+NE+1 integers.
    bool keep_matrix = true;
    // Stale-pivot check of the refactorization (ICNTL(10), threshold
    // CNTL(4); 0 = the package's built-in threshold).  When the package
    // reports stale factors (warning bit 16) refactorize() analyses afresh
    // in the same call (counted in Stats::stale_reanalyses).
    bool stale_pivot_check = true;
    double stale_pivot_threshold = 0.0;
    bool reanalyse_when_stale = true;
    // A singular matrix (INFO(17) < N) raises Error(error_singular) unless
    // allowed; the factors of a singular matrix solve with infinite or
    // undefined entries.
    bool allow_singular = false;
    // Printing: level as ICNTL(3) (0 nothing, 1 errors, 2 warnings, 3-5
    // listings); lines go to `messages` only, never to standard output.
    int print_level = 2;
    MessageHandler messages;
    // First workspace, as multiples of NE on top of what the routines need
    // to read the matrix.  Memory that the factorization does not reach is
    // reserved address space, not resident memory.
    double initial_index_factor = 12.0;
    double initial_value_factor = 64.0;
};

struct Stats {
    int32_t n = 0;
    int64_t nnz = 0;              // entries given
    int32_t duplicates = 0;       // INFO(2), summed
    int32_t nnz_l = 0;            // INFO(10), below the diagonal of L
    int32_t nnz_u = 0;            // INFO(11), above the diagonal of U
    int32_t nnz_factors = 0;      // INFO(12), L + U + off-diagonal blocks
    int32_t rank = 0;             // INFO(17)
    int32_t blocks = 0;           // INFO(9)
    int32_t singleton_blocks = 0; // INFO(8)
    int32_t fronts = 0;           // INFO(13)
    double flops = 0.0;           // RINFO(1)
    int32_t preorder_blocks = 0;  // INFO(28), diagonal blocks factorized along the preorder
    // Stale-pivot check of the last YB62BD call that completed (0 when none
    // ran since the last factorize()): smallest pivot ratio |pivot| / max
    // |entry of its column in the front| (RINFO(9)) and growth of the
    // factors against the matrix (RINFO(10)).
    double pivot_ratio = 0.0;
    double growth = 0.0;
    // Counters over the object's life.
    int32_t analyses = 0;          // successful YB62AD calls
    int32_t refactorizations = 0;  // successful YB62BD calls
    int32_t fallbacks = 0;         // refactorizations that ended in a new analysis
    int32_t stale_reanalyses = 0;  // of which because the factors were stale
    int32_t package_calls = 0;     // YB62AD and YB62BD calls, reruns included
    int32_t last_calls = 0;        // package calls of the last factorize()/refactorize()
    int32_t solves = 0;            // right-hand sides solved
    // Workspace now held, and the lengths the last factorization needed.
    int64_t value_length = 0, index_length = 0;
    int64_t value_needed = 0, index_needed = 0;   // INFO(21), INFO(19)
    // Last solve with refinement: steps (INFO(24)) and the largest backward
    // error estimates over its right-hand sides (RINFO(7), RINFO(8)).
    int32_t refinement_steps = 0;
    double omega1 = 0.0, omega2 = 0.0;
};

class YB62_CXX_API SparseLU {
public:
    SparseLU();
    // The n x n matrix in 0-based compressed-column form: column j holds
    // rows row_index[col_ptr[j] .. col_ptr[j+1]-1] with the values at the
    // same positions.  The pattern is copied; values are read by
    // factorize().  Throws Error(error_invalid_argument) for a non-square
    // shape, a bad pointer array or an index out of range.
    SparseLU(int32_t n, const int32_t* col_ptr, const int32_t* row_index, Options options = {});
    // The same, and factorizes `values` (col_ptr[n] entries).
    SparseLU(int32_t n, const int32_t* col_ptr, const int32_t* row_index, const double* values,
             Options options = {});
    // From nnz coordinate triplets (0-based rows and columns; duplicates are
    // summed).  refactorize() then takes values in the triplets' order.
    static SparseLU from_triplets(int32_t n, int64_t nnz, const int32_t* rows, const int32_t* cols,
                                  const double* values, Options options = {});

    SparseLU(SparseLU&&) noexcept;
    SparseLU& operator=(SparseLU&&) noexcept;
    SparseLU(const SparseLU&) = delete;
    SparseLU& operator=(const SparseLU&) = delete;
    ~SparseLU();
    // A deep copy: pattern, options, factors and statistics.
    SparseLU copy() const;

    // Analyses and factorizes the values (nnz() of them, in the order of the
    // pattern given at construction), growing the workspace as needed.
    void factorize(const double* values);
    // Factorizes new values of the same pattern with the kept pivot order;
    // a failed pivot order, a shortage or stale factors lead to a new
    // analysis in the same call.  Before any factorization it factorizes.
    void refactorize(const double* values);

    // Solves A X = B (or A' X = B) for nrhs right-hand sides stored column
    // by column in b (n x nrhs, leading dimension n); x receives the
    // solutions (may not overlap b).  With options().refinement_steps > 0
    // the solutions are refined and the backward errors recorded.
    void solve(const double* b, double* x, int32_t nrhs = 1, bool transpose = false);
    void solve_transpose(const double* b, double* x, int32_t nrhs = 1) { solve(b, x, nrhs, true); }
    std::vector<double> solve(const std::vector<double>& b, bool transpose = false);
    std::vector<double> solve_transpose(const std::vector<double>& b) { return solve(b, true); }

    bool factorized() const noexcept;
    int32_t n() const noexcept;
    int64_t nnz() const noexcept;
    const Stats& stats() const noexcept;
    const Options& options() const noexcept;
    // Changes the options for the next calls (the factors stay).
    void set_options(Options options);

    // The factors, for inspection: P A Q = L U + F with P, Q given by
    // row_order/col_order (row k of P A Q is row row_order[k] of A, 0-based),
    // L unit lower triangular, U upper triangular, both block diagonal, and
    // F the part above the diagonal blocks.  Triplets are 0-based positions
    // in P A Q.  Throws Error(error_not_factorized) before a factorization.
    struct Factors {
        int32_t n = 0;
        std::vector<int32_t> row_order, col_order;
        std::vector<int32_t> block_start;  // first position of each diagonal block, then n
        std::vector<int32_t> l_rows, l_cols;
        std::vector<double> l_values;  // strictly lower part of L
        std::vector<int32_t> u_rows, u_cols;
        std::vector<double> u_values;  // U, diagonal included
        std::vector<int32_t> f_rows, f_cols;
        std::vector<double> f_values;  // F, entries above the diagonal blocks
    };
    Factors factors() const;

    // Identifies the object's pattern (for checks by other interfaces).
    const std::vector<int32_t>& col_ptr() const noexcept;
    const std::vector<int32_t>& row_index() const noexcept;

    struct State;

private:
    explicit SparseLU(std::unique_ptr<State> state);
    void set_pattern(int32_t n, const int32_t* col_ptr, const int32_t* row_index, Options options);
    static SparseLU triplet_object(int32_t n, int64_t nnz, const int32_t* rows, const int32_t* cols,
                                   const double* values, Options options);
    std::unique_ptr<State> m_state;
};

// One-shot solve of A x = b for a compressed-column matrix.
YB62_CXX_API std::vector<double> solve(int32_t n, const int32_t* col_ptr, const int32_t* row_index,
                                       const double* values, const std::vector<double>& b,
                                       Options options = {});

}  // namespace yb62

#endif  // YB62_SPARSE_LU_HPP
