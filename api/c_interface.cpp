// The C handle on top of yb62::SparseLU: exceptions become status codes and
// the handle's last error text.
#include "yb62/yb62_c.h"

#include <new>
#include <string>

#include "sparse_lu/codes.h"
#include "yb62/sparse_lu.hpp"

// Pairs the solver with the text of its last failure. The pointer given out by yb62_last_error()
// points into last_error, so it holds until the next factorize, refactorize or solve call on this
// handle, or until yb62_free().
struct yb62_handle {
    yb62::SparseLU lu;
    std::string last_error;
};

namespace {

// Any nonzero integer counts as true. column_order is cast without a check, so the caller must
// have limited it to 0..2, as yb62_create() does. The factors for the initial workspace lengths
// are not set here and keep the C++ defaults.
yb62::Options to_options(const yb62_options& c) {
    yb62::Options o;
    o.pivot_tolerance = c.pivot_tolerance;
    o.frontal_growth = c.frontal_growth;
    o.block_triangular = c.block_triangular != 0;
    o.pivot_search_columns = c.pivot_search_columns;
    o.prefer_diagonal = c.prefer_diagonal != 0;
    o.dense_block_size = c.dense_block_size;
    o.column_order = static_cast<yb62::ColumnOrder>(c.column_order);
    o.refinement_steps = c.refinement_steps;
    o.keep_matrix = c.keep_matrix != 0;
    o.stale_pivot_check = c.stale_pivot_check != 0;
    o.stale_pivot_threshold = c.stale_pivot_threshold;
    o.reanalyse_when_stale = c.reanalyse_when_stale != 0;
    o.allow_singular = c.allow_singular != 0;
    o.print_level = c.print_level;
    // The function and user pointers are captured by value, so the caller's yb62_options may go
    // away after yb62_create(); what message_user points to must live as long as messages can
    // arrive. The text passed is valid during the callback only, so a handler that wants to keep
    // it must copy it.
    if (c.message != nullptr) {
        auto fn = c.message;
        void* user = c.message_user;
        o.messages = [fn, user](const std::string& line) { fn(user, line.c_str()); };
    }
    return o;
}

// Runs `f`, turning what it throws into a status and the handle's text.
template <class F>
int guarded(yb62_handle* h, F&& f) {
    // The order of the handlers matters: std::bad_alloc is itself a std::exception, so placed
    // later it would be reported as an invalid argument. No exception may leave this function,
    // since the callers are C functions.
    try {
        f();
        // Clearing on success ties the text to the most recent guarded call, not to some earlier
        // failure.
        if (h != nullptr) h->last_error.clear();
        return YB62_OK;
    } catch (const yb62::Error& e) {
        if (h != nullptr) h->last_error = e.what();
        // Package codes pass through unchanged beside the interface's own; yb62_status_text()
        // knows both kinds.
        return e.code();
    } catch (const std::bad_alloc&) {
        if (h != nullptr) h->last_error = "out of memory";
        return YB62_ERROR_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        if (h != nullptr) h->last_error = e.what();
        return YB62_ERROR_INVALID_ARGUMENT;
    } catch (...) {
        if (h != nullptr) h->last_error = "unexpected failure";
        return YB62_ERROR_INVALID_ARGUMENT;
    }
}

}  // namespace

extern "C" {

// Reads the values from a default-constructed yb62::Options, so the C defaults follow the C++
// ones. An option added to both structs needs a line here and one in to_options().
void yb62_default_options(yb62_options* c) {
    if (c == nullptr) return;
    const yb62::Options o;
    c->pivot_tolerance = o.pivot_tolerance;
    c->frontal_growth = o.frontal_growth;
    c->block_triangular = o.block_triangular ? 1 : 0;
    c->pivot_search_columns = o.pivot_search_columns;
    c->prefer_diagonal = o.prefer_diagonal ? 1 : 0;
    c->dense_block_size = o.dense_block_size;
    c->column_order = static_cast<int32_t>(o.column_order);
    c->refinement_steps = o.refinement_steps;
    c->keep_matrix = o.keep_matrix ? 1 : 0;
    c->stale_pivot_check = o.stale_pivot_check ? 1 : 0;
    c->stale_pivot_threshold = o.stale_pivot_threshold;
    c->reanalyse_when_stale = o.reanalyse_when_stale ? 1 : 0;
    c->allow_singular = o.allow_singular ? 1 : 0;
    c->print_level = o.print_level;
    c->message = nullptr;
    c->message_user = nullptr;
}

// Takes the pattern alone; values come with yb62_factorize(). A failure leaves *handle null, so
// there is no handle to hold a text and the status is all the caller gets.
int yb62_create(int32_t n, const int32_t* col_ptr, const int32_t* row_index, const yb62_options* options,
                yb62_handle** handle) {
    if (handle == nullptr) return YB62_ERROR_INVALID_ARGUMENT;
    *handle = nullptr;
    yb62_options defaults;
    yb62_default_options(&defaults);
    const yb62_options& c = options != nullptr ? *options : defaults;
    // Must come before to_options(), which casts the number to the enum: 2 is accepted, 3 is
    // refused.
    if (c.column_order < 0 || c.column_order > 2) return YB62_ERROR_INVALID_ARGUMENT;
    try {
        *handle = new yb62_handle{yb62::SparseLU(n, col_ptr, row_index, to_options(c)), std::string()};
        return YB62_OK;
    } catch (const yb62::Error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return YB62_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return YB62_ERROR_INVALID_ARGUMENT;
    }
}

// Runs a new analysis each time, also when factors exist. Null or non-finite values are refused
// inside and come back as a status with a text.
int yb62_factorize(yb62_handle* h, const double* values) {
    if (h == nullptr) return YB62_ERROR_INVALID_ARGUMENT;
    return guarded(h, [&] { h->lu.factorize(values); });
}

// Reuses the pivot order of the last analysis where it can and falls back to a new analysis where
// it cannot; on a handle without factors it acts like yb62_factorize().
int yb62_refactorize(yb62_handle* h, const double* values) {
    if (h == nullptr) return YB62_ERROR_INVALID_ARGUMENT;
    return guarded(h, [&] { h->lu.refactorize(values); });
}

// b and x hold nrhs columns of n doubles one after another and must not overlap. Any nonzero
// transpose selects the transposed system.
int yb62_solve(yb62_handle* h, const double* b, double* x, int32_t nrhs, int32_t transpose) {
    if (h == nullptr) return YB62_ERROR_INVALID_ARGUMENT;
    return guarded(h, [&] { h->lu.solve(b, x, nrhs, transpose != 0); });
}

// Copies a snapshot, which later calls do not update. It may be called before any factorization
// and leaves the handle's error text alone.
int yb62_get_stats(const yb62_handle* h, yb62_stats* out) {
    if (h == nullptr || out == nullptr) return YB62_ERROR_INVALID_ARGUMENT;
    const yb62::Stats& s = h->lu.stats();
    *out = yb62_stats{};
    out->n = s.n;
    out->rank = s.rank;
    out->blocks = s.blocks;
    out->fronts = s.fronts;
    out->duplicates = s.duplicates;
    out->nnz = s.nnz;
    out->nnz_l = s.nnz_l;
    out->nnz_u = s.nnz_u;
    out->nnz_factors = s.nnz_factors;
    out->flops = s.flops;
    out->analyses = s.analyses;
    out->refactorizations = s.refactorizations;
    out->fallbacks = s.fallbacks;
    out->stale_reanalyses = s.stale_reanalyses;
    out->package_calls = s.package_calls;
    out->solves = s.solves;
    out->value_length = s.value_length;
    out->index_length = s.index_length;
    out->refinement_steps = s.refinement_steps;
    out->omega1 = s.omega1;
    out->omega2 = s.omega2;
    out->preorder_blocks = s.preorder_blocks;
    out->pivot_ratio = s.pivot_ratio;
    out->growth = s.growth;
    return YB62_OK;
}

const char* yb62_last_error(const yb62_handle* h) { return h == nullptr ? "no handle" : h->last_error.c_str(); }

// Covers the package's codes and the interface's own in one switch, so two of them sharing a value
// would not compile. The results are string literals and must not be freed.
const char* yb62_status_text(int status) {
    switch (status) {
        case YB62_OK: return "success";
        case yb62::codes::kOrderTooSmall: return "order less than one";
        case yb62::codes::kEntriesInvalid: return "no valid entry";
        case yb62::codes::kIndexShort: return "integer workspace too small";
        case yb62::codes::kValueShort: return "real workspace too small";
        case yb62::codes::kWorkspaceShort: return "both workspaces too small";
        case yb62::codes::kZeroPivot: return "pivot order of the analysis failed on the new values";
        case yb62::codes::kFactorsInvalid: return "factors uncomputed or corrupted";
        case YB62_ERROR_INVALID_ARGUMENT: return "invalid argument";
        case YB62_ERROR_NOT_FACTORIZED: return "not factorized";
        case YB62_ERROR_OUT_OF_MEMORY: return "out of memory";
        case YB62_ERROR_TOO_LARGE: return "workspace beyond the 32-bit range";
        case YB62_ERROR_SINGULAR: return "matrix is singular";
        default: return "unknown status";
    }
}

// A null handle is fine, since deleting a null pointer does nothing.
void yb62_free(yb62_handle* h) { delete h; }

}  // extern "C"
