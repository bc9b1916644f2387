/*
 * YB62 C interface: a sparse LU factorization behind an opaque handle that
 * owns its workspace.  Matrices are square, in 0-based compressed-column
 * form (col_ptr[n+1], row_index[col_ptr[n]]); values come with every
 * factorization in the order of the pattern.  Every function returns 0 on
 * success or a negative code (yb62_status_text names it); the text of the
 * last error of a handle is yb62_last_error(h).  A handle keeps no global
 * state: different handles may be used in different threads at once.
 */
#ifndef YB62_C_H
#define YB62_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define YB62_C_API
#else
#define YB62_C_API __attribute__((visibility("default")))
#endif

enum {
    YB62_OK = 0,
    /* The package's own INFO(1) error codes are returned unchanged (-1 .. -7). */
    YB62_ERROR_INVALID_ARGUMENT = -101, /* shapes, lengths, indices, NaN/Inf, null pointers */
    YB62_ERROR_NOT_FACTORIZED = -102,   /* solve before a successful factorization */
    YB62_ERROR_OUT_OF_MEMORY = -103,
    YB62_ERROR_TOO_LARGE = -104,        /* workspace beyond the 32-bit range */
    YB62_ERROR_SINGULAR = 4             /* estimated rank below n (see yb62_stats.rank) */
};

typedef struct yb62_handle yb62_handle;

typedef struct yb62_options {
    double pivot_tolerance;     /* CNTL(1), default 0.1 */
    double frontal_growth;      /* CNTL(2), default 2.0 */
    int32_t block_triangular;   /* ICNTL(4): 1 yes (default), 0 no */
    int32_t pivot_search_columns; /* ICNTL(5), default 4 */
    int32_t prefer_diagonal;    /* ICNTL(6), default 0 */
    int32_t dense_block_size;   /* ICNTL(7), default 16 */
    int32_t column_order;       /* ICNTL(9): 0 pivot search, 1 fill-reducing preorder, 2 a choice per block (default) */
    int32_t refinement_steps;   /* ICNTL(8) in the solves, default 0 */
    int32_t keep_matrix;        /* JOB = 1 (default 1): needed for refinement */
    int32_t stale_pivot_check;  /* ICNTL(10), default 1 */
    double stale_pivot_threshold; /* CNTL(4), default 0 (built-in) */
    int32_t reanalyse_when_stale; /* default 1 */
    int32_t allow_singular;     /* default 0: a singular matrix is an error */
    int32_t print_level;        /* ICNTL(3) for the message callback, default 2 */
    /* Receives every printed line; NULL (default): nothing is printed. */
    void (*message)(void* user, const char* line);
    void* message_user;
} yb62_options;

typedef struct yb62_stats {
    int32_t n, rank, blocks, fronts, duplicates;
    int64_t nnz, nnz_l, nnz_u, nnz_factors;
    double flops;
    int32_t analyses, refactorizations, fallbacks, stale_reanalyses, package_calls, solves;
    int64_t value_length, index_length;
    int32_t refinement_steps;
    double omega1, omega2;
    /* Diagonal blocks factorized along the preorder (INFO(28)); the last
       refactorization's smallest pivot ratio (RINFO(9)) and growth
       (RINFO(10)), 0 when none ran since the last factorization. */
    int32_t preorder_blocks;
    double pivot_ratio, growth;
} yb62_stats;

/* The defaults listed above. */
YB62_C_API void yb62_default_options(yb62_options* options);

/* Makes a handle for the pattern (copied); options may be NULL (defaults). */
YB62_C_API int yb62_create(int32_t n, const int32_t* col_ptr, const int32_t* row_index,
                           const yb62_options* options, yb62_handle** handle);
/* Analyses and factorizes the values (col_ptr[n] of them). */
YB62_C_API int yb62_factorize(yb62_handle* handle, const double* values);
/* New values of the same pattern, reusing the pivot order when it holds. */
YB62_C_API int yb62_refactorize(yb62_handle* handle, const double* values);
/* x = A^-1 b (transpose = 0) or A'^-1 b (transpose = 1) for nrhs columns of
 * length n stored one after the other. */
YB62_C_API int yb62_solve(yb62_handle* handle, const double* b, double* x, int32_t nrhs, int32_t transpose);
YB62_C_API int yb62_get_stats(const yb62_handle* handle, yb62_stats* stats);
/* The text of the handle's last error ("" when the last call succeeded). */
YB62_C_API const char* yb62_last_error(const yb62_handle* handle);
/* A short name for a status code. */
YB62_C_API const char* yb62_status_text(int status);
YB62_C_API void yb62_free(yb62_handle* handle);

#ifdef __cplusplus
}
#endif

#endif /* YB62_C_H */
