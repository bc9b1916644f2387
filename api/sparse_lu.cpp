// yb62::SparseLU: workspace ownership and growth, input checks, the
// refactorization with its fall-back, solves with several right-hand sides,
// messages and errors.  See include/yb62/sparse_lu.hpp.
#include "yb62/sparse_lu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "api/factor_export.h"
#include "api/output_capture.h"
#include "api/package_messages.h"
#include "api/workspace_rule.h"
#include "callers/grow_and_retry.h"
#include "ordering/column_preorder.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/workspace_needs.h"
#include "yb62/yb62.h"

namespace yb62 {

using api::Lengths;
using api::Routine;
using api::initial_lengths;
using api::grown_lengths;
using api::minimum_lengths;
using api::package_message;
using api::OutputCapture;
using api::kLargestLength;

namespace {

// Workspace arrays from this size on ask the kernel for transparent huge
// pages (where it grants them on request): a first factorization of a large
// matrix writes fresh memory, and with 4 KiB pages a third of its time went
// to page faults (bcsstk13).
constexpr std::size_t kHugePageAdviceBytes = std::size_t(8) << 20;

// Blocks under the threshold are left alone, and off Linux the body is empty, hence the
// unused-parameter marks.
void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kHugePageAdviceBytes) return;
    // The page-aligned part of the block; the kernel backs the 2 MiB-aligned
    // stretches inside it with huge pages.  Only advice: a refusal changes
    // nothing but the speed.
    constexpr std::size_t page = 4096;
    // An address 16 bytes past a page boundary gives skip = 4080; an 8 MiB block then has 2047
    // whole pages to advise on, the partial pages at both ends being left out.
    const std::size_t offset = reinterpret_cast<std::uintptr_t>(p) % page;
    const std::size_t skip = offset == 0 ? 0 : page - offset;
    // Keeps the unsigned subtraction below from wrapping round.
    if (bytes <= skip + page) return;
    const std::size_t length = (bytes - skip) / page * page;
    madvise(static_cast<char*>(p) + skip, length, MADV_HUGEPAGE);
#endif
}

// Throws std::bad_alloc when memory runs short, which callers turn into an Error or answer with a
// smaller request. A length of 0 still gives one element, so the result is never null.
template <class T>
std::unique_ptr<T[]> allocate_array(int64_t length) {
    // Not initialised: the routines write before they read.
    const std::size_t count = static_cast<std::size_t>(std::max<int64_t>(length, 1));
    std::unique_ptr<T[]> a(new T[count]);
    advise_huge_pages(a.get(), count * sizeof(T));
    return a;
}

// (exponent field + 1) of a double's bits: bit 63 set exactly for NaN and
// infinity, whose exponent field is all ones.
inline uint64_t exponent_mark(const double* p) {
    // The mask drops the sign bit, so negative numbers do not set bit 63 by themselves. Infinity
    // gives 0x7ff0... + 0x0010... = 0x8000..., with bit 63 set; the largest finite exponent gives
    // 0x7fe0... + 0x0010... = 0x7ff0..., with it clear.
    constexpr uint64_t exponent = 0x7ff0000000000000ULL, unit = 0x0010000000000000ULL;
    uint64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return (bits & exponent) + unit;
}

// No NaN or infinity among v[0..count-1].  Branch-free with four
// accumulators, so that the compiler vectorises it: it runs on every
// factorization, refactorization and solve.
bool all_finite(const double* v, int64_t count) {
    // A bit once set by OR stays set, so one test at the end covers the whole array. An empty
    // array counts as finite.
    uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        a0 |= exponent_mark(v + k);
        a1 |= exponent_mark(v + k + 1);
        a2 |= exponent_mark(v + k + 2);
        a3 |= exponent_mark(v + k + 3);
    }
    // The last zero to three values; for count = 10 the loop above stops at k = 8 and this one
    // takes 8 and 9.
    for (; k < count; ++k) a0 |= exponent_mark(v + k);
    return ((a0 | a1 | a2 | a3) >> 63) == 0;
}

[[noreturn]] void invalid(const std::string& text) { throw Error(error_invalid_argument, Stage::input, text); }

// Runs `f`; an allocation that fails inside becomes Error(error_out_of_memory).
template <class F>
decltype(auto) reporting_memory(F&& f) {
    // Just std::bad_alloc is translated. An Error thrown inside passes through unchanged, so the
    // more specific memory messages raised deeper down survive nested use.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw Error(error_out_of_memory, Stage::memory, "out of memory");
    }
}

}  // namespace

// Everything one object owns. INDEX, VALUE and KEEP belong together: KEEP holds positions inside
// the arrays, so whoever moves data in INDEX must adjust KEEP as well. The package counts from 1
// and these C arrays from 0, so info[18] is INFO(19) and keep[3] is KEEP(4).
struct SparseLU::State {
    int32_t n = 0;
    int32_t ne = 0;
    // Both stay empty for an object made from triplets; the package is given rows1 and cols1 in
    // either case.
    std::vector<int32_t> col_ptr, row_index;  // 0-based pattern as given (compressed-column input)
    std::vector<int32_t> rows1, cols1;        // 1-based triplets in the order of the values
    // Column preorder for YB62AD (the last n words of INDEX) and the ICNTL(9)
    // it goes with; prepared at the first analysis of the pattern.
    std::vector<int32_t> preorder;
    int32_t column_choice = 0;
    bool preorder_ready = false;
    Options options;
    Stats stats;

    int32_t keep[YB62_KEEP_SIZE] = {};
    int32_t icntl[YB62_ICNTL_SIZE] = {};
    double cntl[YB62_CNTL_SIZE] = {};
    int32_t info[YB62_INFO_SIZE] = {};
    double rinfo[YB62_RINFO_SIZE] = {};

    // lvalue and lindex must match the allocated lengths, because they are passed to the package
    // as the array sizes.
    std::unique_ptr<double[]> value;
    std::unique_ptr<int32_t[]> index;
    int64_t lvalue = 0, lindex = 0;
    std::unique_ptr<double[]> work;  // YB62CD's W
    int64_t lwork = 0;
    // Cleared when an analysis starts and when a solve reports an error; set once an analysis has
    // succeeded. While it is false, solve() and factors() throw and refactorize() runs a full
    // analysis.
    bool factorized = false;
    // icntl/cntl hold the options (set by set_controls(), cleared by set_options()).
    bool controls_ready = false;
    // What the next YB62BD call needs (INFO(22), INFO(23) of the last factorization).
    int64_t next_index_need = 0, next_value_need = 0;
    std::vector<std::string> lines;  // printed lines not yet handed to the handler

    State() = default;
    // Deep copy, factors included. The solve workspace, undelivered lines and controls_ready are
    // left at their defaults, so the copy allocates its own W at its first solve and rebuilds its
    // controls before a refactorization.
    State(const State& o)
        : n(o.n), ne(o.ne), col_ptr(o.col_ptr), row_index(o.row_index), rows1(o.rows1), cols1(o.cols1),
          preorder(o.preorder), column_choice(o.column_choice), preorder_ready(o.preorder_ready),
          options(o.options), stats(o.stats), lvalue(o.lvalue), lindex(o.lindex), factorized(o.factorized),
          next_index_need(o.next_index_need), next_value_need(o.next_value_need) {
        std::memcpy(keep, o.keep, sizeof keep);
        std::memcpy(icntl, o.icntl, sizeof icntl);
        std::memcpy(cntl, o.cntl, sizeof cntl);
        std::memcpy(info, o.info, sizeof info);
        std::memcpy(rinfo, o.rinfo, sizeof rinfo);
        // The lengths were set in the initialiser list, so they can size the arrays here. Without
        // an analysis there is nothing to copy and the pointers stay null.
        if (o.value) {
            value = allocate_array<double>(lvalue);
            std::memcpy(value.get(), o.value.get(), static_cast<std::size_t>(lvalue) * sizeof(double));
        }
        if (o.index) {
            index = allocate_array<int32_t>(lindex);
            std::memcpy(index.get(), o.index.get(), static_cast<std::size_t>(lindex) * sizeof(int32_t));
        }
    }

    bool capturing() const { return static_cast<bool>(options.messages) && options.print_level > 0; }

    // The controls for the next call: defaults, then the options.
    void set_controls() {
        // The defaults must come first, or they would overwrite the options written below.
        YB62ID(keep, cntl, icntl);
        icntl[2] = capturing() ? options.print_level : 0;
        icntl[3] = options.block_triangular ? 1 : 0;
        icntl[4] = options.pivot_search_columns;
        icntl[5] = options.prefer_diagonal ? 1 : 0;
        icntl[6] = options.dense_block_size;
        // A negative step count is treated as no refinement, the same rule solve() applies.
        icntl[7] = std::max(options.refinement_steps, 0);
        // Taken from prepare_column_order(), which therefore has to run before this in an
        // analysis; ICNTL(9) must agree with whether a preorder is placed in INDEX.
        icntl[8] = column_choice;
        icntl[9] = options.stale_pivot_check ? 1 : 0;
        cntl[0] = options.pivot_tolerance;
        cntl[1] = options.frontal_growth;
        cntl[3] = options.stale_pivot_threshold;
        controls_ready = true;
    }

    // Hands the collected lines to the handler. The list is emptied before the first call, so
    // lines are not delivered twice if the handler throws or calls back into the object.
    void deliver() {
        if (lines.empty()) return;
        std::vector<std::string> out;
        out.swap(lines);
        if (options.messages)
            for (const std::string& l : out) options.messages(l);
    }

    // The printed lines go out before the throw, so the handler has the package's own diagnostics
    // by the time the caller sees the error. The rank stays -1 except for singular matrices.
    [[noreturn]] void fail(int code, Stage stage, const std::string& text, int rank = -1) {
        deliver();
        throw Error(code, stage, text, rank);
    }

    // Writes the matrix where the package expects its input: row numbers in the first ne words of
    // INDEX, column numbers in the next ne, values at the start of VALUE. For ne = 3 the rows take
    // offsets 0..2 and the columns 3..5. INDEX needs at least 2 * ne words and VALUE at least ne.
    void load(const double* values) {
        const std::size_t count = static_cast<std::size_t>(ne);
        std::memcpy(index.get(), rows1.data(), count * sizeof(int32_t));
        std::memcpy(index.get() + ne, cols1.data(), count * sizeof(int32_t));
        std::memcpy(value.get(), values, count * sizeof(double));
    }

    // Makes one package call on what load() put in the arrays, YB62AD for an analysis or YB62BD
    // for a refactorization. The outcome is left in info and rinfo; judging it is up to the
    // caller.
    void run(bool analyse) {
        const int32_t job = options.keep_matrix ? 1 : 0, transa = 0;
        const int32_t lv = static_cast<int32_t>(lvalue), li = static_cast<int32_t>(lindex);
        const auto call = [&] {
            if (analyse)
                YB62AD(&n, &ne, &job, &transa, &lv, &li, value.get(), index.get(), keep, cntl, icntl, info, rinfo);
            else
                YB62BD(&n, &ne, &job, &transa, &lv, &li, value.get(), index.get(), keep, cntl, icntl, info, rinfo);
        };
        // The capture (a temporary file) only with a handler that prints.
        if (capturing()) {
            // The constructor sets the output units in icntl, so it has to come before the call;
            // finish() then collects the lines for deliver().
            OutputCapture capture(true, icntl);
            call();
            capture.finish(lines);
        } else {
            icntl[0] = icntl[1] = -1;
            call();
        }
        // package_calls runs over the object's life, while last_calls is reset by factorize() and
        // refactorize(). Retries with longer arrays count in both; solves count in neither.
        ++stats.package_calls;
        ++stats.last_calls;
    }

    // Replaces both arrays (contents not kept) by arrays of `want`, or, when
    // memory runs short, of at least `least`.
    void replace_arrays(Lengths want, Lengths least) {
        // The old arrays go first, so old and new are not held in memory together. Zero lengths
        // keep the object consistent if the allocation below fails for good.
        value.reset();
        index.reset();
        lvalue = lindex = 0;
        for (;;) {
            try {
                index = allocate_array<int32_t>(want.index);
                value = allocate_array<double>(want.value);
                lindex = want.index;
                lvalue = want.value;
                return;
            } catch (const std::bad_alloc&) {
                // INDEX may have been obtained before VALUE failed; releasing it gives the smaller
                // attempt that memory back.
                index.reset();
                value.reset();
                // Gives up once both lengths are down to the least useful ones. With want = 100
                // and least = 30 the attempts are 100, 50 and 30, since halving stops at the
                // minimum.
                if (want.index <= least.index && want.value <= least.value)
                    fail(error_out_of_memory, Stage::memory, "out of memory for the package workspace");
                want.index = std::max(least.index, want.index / 2);
                want.value = std::max(least.value, want.value / 2);
            }
        }
    }

    // Copies the call's results out of info and rinfo, which later package calls write to again.
    // Must follow a successful call, as the needs stored at the end size the arrays of the next
    // refactorization.
    void record_factor_stats(bool last_was_analysis) {
        stats.duplicates = info[1];
        stats.nnz_l = info[9];
        stats.nnz_u = info[10];
        stats.nnz_factors = info[11];
        stats.fronts = info[12];
        stats.rank = info[16];
        stats.blocks = info[8];
        stats.singleton_blocks = info[7];
        stats.flops = rinfo[0];
        // A refactorization leaves the count from the last analysis in place.
        if (last_was_analysis) stats.preorder_blocks = info[27];
        stats.index_needed = info[18];
        stats.value_needed = info[20];
        stats.index_length = lindex;
        stats.value_length = lvalue;
        next_index_need = info[21];
        next_value_need = info[22];
    }

    // A successful call: singular matrices are errors unless allowed.
    void check_singular(Routine routine) {
        // Runs after the factors are marked usable and the statistics recorded. A caller who
        // catches error_singular can therefore still read stats() and solve with the factors.
        if ((info[0] & codes::kWarnSingular) != 0 && !options.allow_singular)
            fail(error_singular, routine == Routine::analyse ? Stage::analyse : Stage::refactorize,
                 package_message(routine, codes::kWarnSingular, info[16]) + "  Estimated rank " +
                     std::to_string(info[16]) + " of " + std::to_string(n) + ".",
                 info[16]);
    }

    // The column order of the analyses: the pivot search, or a preorder
    // computed here (the routines allocate nothing) for the package to take
    // in every block or in the blocks it chooses.
    void prepare_column_order() {
        // The order depends on the pattern and two options, not on the values, so later analyses
        // reuse it until set_options() clears the flag.
        if (preorder_ready) return;
        preorder.clear();
        column_choice = 0;
        if (options.column_order != ColumnOrder::pivot_search) {
            // The cast needs ColumnOrder and ordering::Choice to number their choices alike.
            const ordering::Prepared p = ordering::prepare_column_order(
                n, ne, rows1.data(), cols1.data(), false, options.block_triangular,
                static_cast<ordering::Choice>(options.column_order));
            preorder = p.order;
            column_choice = static_cast<int32_t>(ordering::column_order_control(p));
        }
        // Set last, so that a preorder interrupted by a failed allocation is computed again next
        // time.
        preorder_ready = true;
    }

    // The analysis path: YB62AD, growing the arrays until they suffice.
    void analyse(const double* values) {
        // From here on the arrays are overwritten or replaced, so the old factors no longer count
        // even if this analysis fails.
        factorized = false;
        // Must precede set_controls(), which copies column_choice into ICNTL(9).
        reporting_memory([&] { prepare_column_order(); });
        set_controls();
        // If even the minimum is beyond the 32-bit lengths the package takes, no retry can help,
        // so this is decided before anything is allocated.
        const Lengths least = minimum_lengths(n, ne);
        if (least.index > kLargestLength || least.value > kLargestLength)
            fail(error_too_large, Stage::memory, "the matrix needs a workspace beyond the 32-bit range");
        Lengths first = initial_lengths(n, ne, options.initial_index_factor, options.initial_value_factor);
        // Room for the n words of the preorder, which share INDEX with the triplets.
        if (!preorder.empty()) first.index = std::min<int64_t>(first.index + n, kLargestLength);
        // Arrays that are already long enough, for instance after an earlier analysis had to grow
        // them, are used again.
        if (!index || !value || lindex < first.index || lvalue < first.value) replace_arrays(first, least);
        // Both arrays replaced at once by the interface's own rule (see
        // api/workspace_rule.h), whichever was short.
        const callers::RetryResult attempt = callers::grow_and_retry(
            info, callers::kAnalysisNeeds, 0,
            [&] {
                // Loaded anew for each attempt, because replace_arrays() does not keep the
                // contents.
                load(values);
                // The preorder's place depends on the current length: with lindex = 1000 and n =
                // 10 it fills offsets 990..999, and after growth it moves to the new end.
                if (!preorder.empty())
                    std::memcpy(index.get() + (lindex - n), preorder.data(),
                                static_cast<std::size_t>(n) * sizeof(int32_t));
                run(true);
                return info[0];
            },
            [&](const callers::Shortage& shortage) {
                // The new lengths follow from the status, the rank reached so far and the needs
                // the package reported.
                const Lengths next = grown_lengths({lindex, lvalue}, shortage.status, n, info[16], shortage.index_need,
                                                   shortage.value_need);
                if (next.index > kLargestLength || next.value > kLargestLength)
                    fail(error_too_large, Stage::memory, "the factors need a workspace beyond the 32-bit range");
                // If memory is too short for the generous lengths, the request may shrink to what
                // the package said it needs, INFO(19) and INFO(21), but not below the minimum for
                // the matrix.
                replace_arrays(next, {std::max<int64_t>(info[18], least.index), std::max<int64_t>(info[20], least.value)});
                return true;
            });
        // A negative status here was not cured by longer arrays. For a shortage the message shows
        // the length needed; other codes pass 0.
        const int status = attempt.status;
        if (status < 0) {
            const long long shown = status == codes::kIndexShort   ? info[18]
                                    : status == codes::kValueShort ? info[20]
                                                                   : 0;
            fail(status, Stage::analyse, package_message(Routine::analyse, status, shown));
        }
        factorized = true;
        ++stats.analyses;
        record_factor_stats(true);
        check_singular(Routine::analyse);
    }

    // Makes the arrays long enough for the next YB62BD call, keeping the
    // kept pattern INDEX(KEEP(4)..KEEP(5)) at its positions.
    bool ready_for_refactorization() {
        // Returns false, rather than an error, when the kept pattern cannot be used or the lengths
        // would pass the limit; the caller then runs a new analysis. KEEP(4) and KEEP(5) are the
        // 1-based first and last positions of the pattern.
        const int64_t k4 = keep[3], k5 = keep[4];
        if (k4 < 1 || k5 > lindex || k4 > k5) return false;
        // The triplets go below the pattern, which a longer INDEX lets move up.
        const int64_t kept = k5 - k4 + 1;
        // Leaves room for the triplets and the pattern side by side. With 40 kept words, ne = 100
        // and a reported need of 220, the length is 240: triplets in 1..200, pattern in 201..240.
        const int64_t want = std::max(next_index_need, kept + 2 * static_cast<int64_t>(ne));
        try {
            if (lindex < want) {
                const int64_t length = want;
                if (length > kLargestLength) return false;
                std::unique_ptr<int32_t[]> grown = allocate_array<int32_t>(length);
                // The pattern alone is copied; load() writes the triplets afresh.
                std::memcpy(grown.get() + (k4 - 1), index.get() + (k4 - 1),
                            static_cast<std::size_t>(kept) * sizeof(int32_t));
                index = std::move(grown);
                lindex = length;
            }
            if (lvalue < next_value_need) {
                if (next_value_need > kLargestLength) return false;
                std::unique_ptr<double[]> grown = allocate_array<double>(next_value_need);
                value = std::move(grown);
                lvalue = next_value_need;
            }
        } catch (const std::bad_alloc&) {
            fail(error_out_of_memory, Stage::memory, "out of memory for the refactorization workspace");
        }
        // YB62BD moves the pattern up to the end of a longer INDEX only after
        // checking the triplets against KEEP(4); move it first.
        if (k5 < lindex) {
            // memmove, because the old and new places can overlap. With k4 = 61, k5 = 100 and
            // lindex = 120, the 40 words move to 81..120, and KEEP(4) and KEEP(5) become 81 and
            // 120.
            std::memmove(index.get() + (lindex - kept), index.get() + (k4 - 1),
                         static_cast<std::size_t>(kept) * sizeof(int32_t));
            keep[3] = static_cast<int32_t>(k4 + (lindex - k5));
            keep[4] = static_cast<int32_t>(lindex);
        }
        return 2 * static_cast<int64_t>(ne) <= keep[3];
    }

    // Tries the cheap path first, reusing the pivot order of the last analysis on new values, and
    // falls back to a full analysis when that is impossible, fails, or gives stale pivots the
    // options do not accept.
    void refactorize(const double* values) {
        stats.last_calls = 0;
        if (!factorized) {
            analyse(values);
            return;
        }
        // The controls stay from the last call unless the options changed;
        // the printing follows this call's handler.
        if (controls_ready)
            icntl[2] = capturing() ? options.print_level : 0;
        else
            set_controls();
        bool fall_back = !ready_for_refactorization();
        // load() must wait until the pattern has moved, since the triplets are written at the
        // front of the same array.
        if (!fall_back) {
            load(values);
            run(false);
            fall_back = info[0] < 0;
        }
        // Recorded before the stale test below, so the figures that led to a new analysis remain
        // visible in the statistics.
        if (!fall_back && options.stale_pivot_check) {
            stats.pivot_ratio = rinfo[8];
            stats.growth = rinfo[9];
        }
        if (fall_back) {
            // A failed pivot order (-6), damaged or displaced kept data (-7,
            // -2) or a shortage: a new analysis decides.
            ++stats.fallbacks;
            analyse(values);
            return;
        }
        // The call succeeded, but its pivots no longer suit the values. The same values are
        // analysed again, which replaces the factors just computed.
        if ((info[0] & codes::kWarnStalePivots) != 0 && options.reanalyse_when_stale) {
            ++stats.fallbacks;
            ++stats.stale_reanalyses;
            analyse(values);
            return;
        }
        // Counts just the calls that kept the old pivot order; the others appear under fallbacks
        // and analyses.
        ++stats.refactorizations;
        record_factor_stats(false);
        check_singular(Routine::refactorize);
    }
};

// ---------------------------------------------------------------------------

namespace {

// The order of the tests matters: pointers that start at 0 and never decrease lie in 0..nnz, so
// the last loop reads row_index within its nnz entries. Repeated entries are accepted here, and
// their number comes back from the package in INFO(2).
void check_pattern(int32_t n, const int32_t* col_ptr, const int32_t* row_index) {
    if (n < 1) invalid("the matrix order must be at least 1");
    if (col_ptr == nullptr) invalid("no column pointers");
    if (col_ptr[0] != 0) invalid("column pointers must start at 0");
    for (int32_t j = 0; j < n; ++j)
        if (col_ptr[j + 1] < col_ptr[j])
            invalid("column pointers must not decrease (column " + std::to_string(j) + ")");
    const int64_t nnz = col_ptr[n];
    if (nnz < 1) invalid("the matrix has no entries");
    if (triplet_index_words(nnz) > kLargestLength) invalid("too many entries for 32-bit workspace indices");
    if (row_index == nullptr) invalid("no row indices");
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = col_ptr[j]; p < col_ptr[j + 1]; ++p)
            if (row_index[p] < 0 || row_index[p] >= n)
                invalid("row index " + std::to_string(row_index[p]) + " of column " + std::to_string(j) +
                        " is outside 0.." + std::to_string(n - 1));
}

}  // namespace

// Makes an object without a matrix: n stays 0, which factorize() and refactorize() reject.
SparseLU::SparseLU() : m_state(reporting_memory([] { return std::make_unique<State>(); })) {}
SparseLU::SparseLU(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// A moved-from object has no State, so it may only be assigned to or destroyed; the other methods
// dereference the pointer.
SparseLU::SparseLU(SparseLU&&) noexcept = default;
SparseLU& SparseLU::operator=(SparseLU&&) noexcept = default;
SparseLU::~SparseLU() = default;

// Stores the pattern without factorizing. The caller's arrays are checked first and then copied,
// so they need not outlive the constructor.
SparseLU::SparseLU(int32_t n, const int32_t* col_ptr, const int32_t* row_index, Options options)
    : m_state(reporting_memory([] { return std::make_unique<State>(); })) {
    check_pattern(n, col_ptr, row_index);
    reporting_memory([&] { set_pattern(n, col_ptr, row_index, std::move(options)); });
}

// Expects a pattern that passed check_pattern(). Later value arrays must follow the order of
// row_index, since entry p of the triplets is built from entry p of the pattern.
void SparseLU::set_pattern(int32_t n, const int32_t* col_ptr, const int32_t* row_index, Options options) {
    State& s = *m_state;
    s.n = n;
    s.ne = col_ptr[n];
    s.options = std::move(options);
    s.col_ptr.assign(col_ptr, col_ptr + n + 1);
    s.row_index.assign(row_index, row_index + s.ne);
    s.rows1.resize(static_cast<std::size_t>(s.ne));
    s.cols1.resize(static_cast<std::size_t>(s.ne));
    // Spells out the column of each entry and shifts to 1-based numbers: col_ptr {0, 2, 3} with
    // row_index {0, 1, 1} gives rows1 {1, 2, 2} and cols1 {1, 1, 2}.
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = col_ptr[j]; p < col_ptr[j + 1]; ++p) {
            s.rows1[static_cast<std::size_t>(p)] = row_index[p] + 1;
            s.cols1[static_cast<std::size_t>(p)] = j + 1;
        }
    s.stats.n = n;
    s.stats.nnz = s.ne;
}

// Once the delegated constructor has finished, the object counts as constructed, so its State is
// released by the destructor if factorize() throws.
SparseLU::SparseLU(int32_t n, const int32_t* col_ptr, const int32_t* row_index, const double* values,
                   Options options)
    : SparseLU(n, col_ptr, row_index, std::move(options)) {
    factorize(values);
}

// Tests the 64-bit count against the workspace limit before triplet_object() narrows it to 32
// bits. Entries may come in any order, and later value arrays must use the same one.
SparseLU SparseLU::from_triplets(int32_t n, int64_t nnz, const int32_t* rows, const int32_t* cols,
                                 const double* values, Options options) {
    if (n < 1) invalid("the matrix order must be at least 1");
    if (nnz < 1) invalid("the matrix has no entries");
    if (triplet_index_words(nnz) > kLargestLength) invalid("too many entries for 32-bit workspace indices");
    if (rows == nullptr || cols == nullptr) invalid("no row or column indices");
    for (int64_t k = 0; k < nnz; ++k)
        if (rows[k] < 0 || rows[k] >= n || cols[k] < 0 || cols[k] >= n)
            invalid("entry " + std::to_string(k) + " at (" + std::to_string(rows[k]) + ", " +
                    std::to_string(cols[k]) + ") is outside 0.." + std::to_string(n - 1));
    return reporting_memory([&] { return triplet_object(n, nnz, rows, cols, values, std::move(options)); });
}

SparseLU SparseLU::triplet_object(int32_t n, int64_t nnz, const int32_t* rows, const int32_t* cols,
                                  const double* values, Options options) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.n = n;
    s.ne = static_cast<int32_t>(nnz);
    s.options = std::move(options);
    s.rows1.resize(static_cast<std::size_t>(nnz));
    s.cols1.resize(static_cast<std::size_t>(nnz));
    for (int64_t k = 0; k < nnz; ++k) {
        s.rows1[static_cast<std::size_t>(k)] = rows[k] + 1;
        s.cols1[static_cast<std::size_t>(k)] = cols[k] + 1;
    }
    s.stats.n = n;
    s.stats.nnz = nnz;
    SparseLU lu(std::move(state));
    // Without values the object just holds the pattern, ready for a later factorize().
    if (values != nullptr) lu.factorize(values);
    return lu;
}

// An independent duplicate, factors included, so either object can be refactorized without
// touching the other.
SparseLU SparseLU::copy() const {
    try {
        return SparseLU(std::make_unique<State>(*m_state));
    } catch (const std::bad_alloc&) {
        throw Error(error_out_of_memory, Stage::memory, "out of memory for the copy");
    }
}

// Runs a full analysis even if factors exist. The input tests come before any change, so rejected
// values leave an earlier factorization usable.
void SparseLU::factorize(const double* values) {
    State& s = *m_state;
    if (s.n < 1) throw Error(error_invalid_argument, Stage::input, "no matrix: the object was made empty");
    if (values == nullptr) invalid("no values");
    if (!all_finite(values, s.ne)) invalid("the values contain NaN or infinity");
    s.stats.last_calls = 0;
    // These two describe a refactorization against its old pivots, so a fresh analysis clears
    // them.
    s.stats.pivot_ratio = s.stats.growth = 0.0;
    reporting_memory([&] { s.analyse(values); });
    s.deliver();
}

// The values must be in the order of the stored pattern. Without a usable factorization this does
// the same work as an analysis.
void SparseLU::refactorize(const double* values) {
    State& s = *m_state;
    if (s.n < 1) throw Error(error_invalid_argument, Stage::input, "no matrix: the object was made empty");
    if (values == nullptr) invalid("no values");
    if (!all_finite(values, s.ne)) invalid("the values contain NaN or infinity");
    reporting_memory([&] { s.refactorize(values); });
    s.deliver();
}

// Solves for nrhs right-hand sides stored one after another, n values each, in both b and x. The
// package takes one at a time, so an error part way leaves the earlier columns of x already
// written.
void SparseLU::solve(const double* b, double* x, int32_t nrhs, bool transpose) {
    State& s = *m_state;
    if (!s.factorized)
        throw Error(error_not_factorized, Stage::solve, "solve before a successful factorization");
    if (nrhs < 0) invalid("negative number of right-hand sides");
    // Returns before the pointer test, so null arrays are accepted when there is nothing to solve.
    if (nrhs == 0) return;
    if (b == nullptr || x == nullptr) invalid("no right-hand side or solution array");
    // Formed in 64 bits: n = 100000 with 50000 right-hand sides is 5000000000 values, beyond
    // int32_t.
    const int64_t total = static_cast<int64_t>(s.n) * nrhs;
    if (!all_finite(b, total)) invalid("the right-hand side contains NaN or infinity");
    {
        // Compared as integers because ordering pointers into different arrays is unspecified. The
        // ranges are half-open: with 80 bytes of data and b at 1000, x at 1080 is accepted and x
        // at 1072 is rejected.
        const auto xb = reinterpret_cast<std::uintptr_t>(x), bb = reinterpret_cast<std::uintptr_t>(b);
        const auto bytes = static_cast<std::uintptr_t>(total) * sizeof(double);
        if (xb < bb + bytes && bb < xb + bytes) invalid("the solution array overlaps the right-hand side");
    }
    const int32_t steps = std::max(s.options.refinement_steps, 0);
    // Refinement needs twice the workspace: for n = 100, 400 values with it and 200 without. The
    // array is kept between solves and grows when a later call needs more.
    const int64_t need = (steps > 0 ? 4 : 2) * static_cast<int64_t>(s.n);
    if (s.lwork < need) {
        try {
            s.work = allocate_array<double>(need);
            s.lwork = need;
        } catch (const std::bad_alloc&) {
            s.lwork = 0;
            throw Error(error_out_of_memory, Stage::memory, "out of memory for the solve");
        }
    }
    const bool capture = s.capturing();
    // Set for each solve from the current options, as they may have changed since the
    // factorization wrote its controls.
    s.icntl[7] = steps;
    s.icntl[2] = capture ? s.options.print_level : 0;
    s.icntl[0] = s.icntl[1] = -1;
    const int32_t job = 0, transc = transpose ? 1 : 0;
    const int32_t lv = static_cast<int32_t>(s.lvalue), li = static_cast<int32_t>(s.lindex);
    // YB62CD writes only INFO(1), INFO(24), RINFO(7), RINFO(8): keep the
    // factorization's statistics in place.
    double omega1 = 0.0, omega2 = 0.0;
    int32_t most_steps = 0;
    for (int32_t r = 0; r < nrhs; ++r) {
        const double* br = b + static_cast<int64_t>(r) * s.n;
        double* xr = x + static_cast<int64_t>(r) * s.n;
        const auto call = [&] {
            YB62CD(&s.n, &job, &transc, &lv, &li, s.value.get(), s.index.get(), s.keep, br, xr, s.work.get(),
                   s.cntl, s.icntl, s.info, s.rinfo);
        };
        if (capture) {
            OutputCapture output(true, s.icntl);
            call();
            reporting_memory([&] { output.finish(s.lines); });
        } else {
            call();
        }
        if (s.info[0] < 0) {
            // The stored factors are no longer relied on after an error: further solves are
            // refused and the next refactorize() starts with an analysis.
            s.factorized = false;
            s.fail(s.info[0], Stage::solve, package_message(Routine::solve, s.info[0], 0));
        }
        // The statistics show the worst right-hand side, not the last. RINFO(7), RINFO(8) and
        // INFO(24) are rewritten by each call, so the maxima are gathered here.
        omega1 = std::max(omega1, s.rinfo[6]);
        omega2 = std::max(omega2, s.rinfo[7]);
        most_steps = std::max(most_steps, s.info[23]);
    }
    // Counts right-hand sides rather than calls, and is reached once all of them have succeeded.
    s.stats.solves += nrhs;
    s.stats.refinement_steps = most_steps;
    s.stats.omega1 = omega1;
    s.stats.omega2 = omega2;
    s.deliver();
}

std::vector<double> SparseLU::solve(const std::vector<double>& b, bool transpose) {
    const State& s = *m_state;
    // n is tested first, which keeps the remainder from dividing by zero on an empty object.
    if (s.n < 1 || b.size() % static_cast<std::size_t>(s.n) != 0 || b.empty())
        invalid("the right-hand side has " + std::to_string(b.size()) + " entries, not a multiple of n = " +
                std::to_string(s.n));
    std::vector<double> x = reporting_memory([&] { return std::vector<double>(b.size()); });
    // The number of right-hand sides follows from the length: 6 entries with n = 3 make two. The
    // other overload checks that there is a factorization.
    solve(b.data(), x.data(), static_cast<int32_t>(b.size() / static_cast<std::size_t>(s.n)), transpose);
    return x;
}

// Reads the factors into a new object and changes nothing in this one. Stored data that fails the
// layout checks is reported as error kFactorsInvalid instead of a partial result.
SparseLU::Factors SparseLU::factors() const {
    const State& s = *m_state;
    if (!s.factorized) throw Error(error_not_factorized, Stage::input, "no factors before a factorization");
    Factors f;
    if (!reporting_memory([&] { return api::export_factors(s.n, s.keep, s.index.get(), s.lindex, s.value.get(), s.lvalue, f); }))
        throw Error(codes::kFactorsInvalid, Stage::input, package_message(Routine::solve, codes::kFactorsInvalid, 0));
    return f;
}

bool SparseLU::factorized() const noexcept { return m_state->factorized; }
int32_t SparseLU::n() const noexcept { return m_state->n; }
int64_t SparseLU::nnz() const noexcept { return m_state->ne; }
// Refers to the live statistics, which change with later calls; copy them to compare before and
// after.
const Stats& SparseLU::stats() const noexcept { return m_state->stats; }
const Options& SparseLU::options() const noexcept { return m_state->options; }
// Keeps the existing factors. Most options reach the package at the next factorize() or
// refactorize(), but a new column order takes effect only when an analysis runs.
void SparseLU::set_options(Options options) {
    // A new column order choice or block form means a new preorder.
    if (options.column_order != m_state->options.column_order ||
        options.block_triangular != m_state->options.block_triangular)
        m_state->preorder_ready = false;
    m_state->options = std::move(options);
    m_state->controls_ready = false;
}
const std::vector<int32_t>& SparseLU::col_ptr() const noexcept { return m_state->col_ptr; }
const std::vector<int32_t>& SparseLU::row_index() const noexcept { return m_state->row_index; }

// One-off solve that discards the factors on return. The length of b is checked after the
// factorization, so a wrong length is reported once that work is done.
std::vector<double> solve(int32_t n, const int32_t* col_ptr, const int32_t* row_index, const double* values,
                          const std::vector<double>& b, Options options) {
    SparseLU lu(n, col_ptr, row_index, values, std::move(options));
    return lu.solve(b);
}

}  // namespace yb62
