// The C handle: create/factorize/refactorize/solve/free with status codes
// and texts, errors that leave the handle usable, two handles side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "yb62/sparse_lu.hpp"
#include "yb62/yb62_c.h"

namespace {

// [[4, 1, 0], [1, 4, 1], [0, 1, 4]] in compressed columns; b = A (1, 1, 1).
const int32_t kPtr[] = {0, 2, 5, 7}, kRows[] = {0, 1, 0, 1, 2, 1, 2};
// The values follow kRows column by column. The right-hand side holds the row sums 4 + 1, 1 + 4 +
// 1 and 1 + 4, which makes the solution all ones.
const double kVals[] = {4, 1, 1, 4, 1, 1, 4}, kRhs[] = {5, 6, 5};

// n is the total number of values, so two solutions of length 3 stored one after the other are
// checked with n = 6.
void expect_ones(const double* x, int n) {
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], 1.0, 1e-14) << i;
}

TEST(CInterface, FactorizesRefactorizesAndSolves) {
    yb62_handle* h = nullptr;
    ASSERT_EQ(yb62_create(3, kPtr, kRows, nullptr, &h), YB62_OK);
    double x[6];
    // Solving too early has to come back as a status with a text, and the same handle must then
    // still factorize.
    EXPECT_EQ(yb62_solve(h, kRhs, x, 1, 0), YB62_ERROR_NOT_FACTORIZED);
    EXPECT_NE(std::string(yb62_last_error(h)).find("before"), std::string::npos);
    ASSERT_EQ(yb62_factorize(h, kVals), YB62_OK);
    // A successful call clears the text left by the failed solve.
    EXPECT_STREQ(yb62_last_error(h), "");
    const double b2[] = {5, 6, 5, 5, 6, 5};
    ASSERT_EQ(yb62_solve(h, b2, x, 2, 1), YB62_OK);  // symmetric: A' x = b too
    expect_ones(x, 6);
    // Doubled values: the solution halves.
    double v2[7];
    for (int k = 0; k < 7; ++k) v2[k] = 2 * kVals[k];
    ASSERT_EQ(yb62_refactorize(h, v2), YB62_OK);
    ASSERT_EQ(yb62_solve(h, kRhs, x, 1, 0), YB62_OK);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], 0.5, 1e-15);
    yb62_stats s;
    ASSERT_EQ(yb62_get_stats(h, &s), YB62_OK);
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.rank, 3);
    // The refactorization reuses the first analysis, so the count stays at 1.
    EXPECT_EQ(s.analyses, 1);
    EXPECT_EQ(s.refactorizations, 1);
    EXPECT_EQ(s.solves, 3);
    yb62_free(h);
}

// The C defaults are the C++ class's (column order chosen per block,
// stale-pivot check on), entry by entry.
TEST(CInterface, DefaultOptionsAreTheClassDefaults) {
    yb62_options c;
    yb62_default_options(&c);
    const yb62::Options o;
    EXPECT_EQ(c.pivot_tolerance, o.pivot_tolerance);
    EXPECT_EQ(c.frontal_growth, o.frontal_growth);
    // The C struct holds flags as integers, hence the comparison with 0 before they are matched
    // with a bool.
    EXPECT_EQ(c.block_triangular != 0, o.block_triangular);
    EXPECT_EQ(c.pivot_search_columns, o.pivot_search_columns);
    EXPECT_EQ(c.prefer_diagonal != 0, o.prefer_diagonal);
    EXPECT_EQ(c.dense_block_size, o.dense_block_size);
    EXPECT_EQ(c.column_order, static_cast<int32_t>(o.column_order));
    // Pins the value itself: the comparison above would still pass if both defaults changed
    // together.
    EXPECT_EQ(c.column_order, 2);
    EXPECT_EQ(c.refinement_steps, o.refinement_steps);
    EXPECT_EQ(c.keep_matrix != 0, o.keep_matrix);
    EXPECT_EQ(c.stale_pivot_check != 0, o.stale_pivot_check);
    EXPECT_EQ(c.stale_pivot_check, 1);
    EXPECT_EQ(c.stale_pivot_threshold, o.stale_pivot_threshold);
    EXPECT_EQ(c.reanalyse_when_stale != 0, o.reanalyse_when_stale);
    EXPECT_EQ(c.allow_singular != 0, o.allow_singular);
    EXPECT_EQ(c.print_level, o.print_level);
    EXPECT_EQ(c.message, nullptr);
}

TEST(CInterface, ErrorsHaveCodesAndTextsAndLeaveTheHandleUsable) {
    yb62_handle* h = nullptr;
    // Row 3 in the middle column is out of range, as the 0-based rows of a matrix of order 3 end
    // at 2.
    const int32_t bad_rows[] = {0, 1, 0, 1, 3, 1, 2};
    EXPECT_EQ(yb62_create(3, kPtr, bad_rows, nullptr, &h), YB62_ERROR_INVALID_ARGUMENT);
    // A failed create leaves the pointer null, so there is nothing to free.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(yb62_create(3, kPtr, kRows, nullptr, nullptr), YB62_ERROR_INVALID_ARGUMENT);
    ASSERT_EQ(yb62_create(3, kPtr, kRows, nullptr, &h), YB62_OK);
    const double nan_vals[] = {4, NAN, 1, 4, 1, 1, 4};
    EXPECT_EQ(yb62_factorize(h, nan_vals), YB62_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(std::string(yb62_last_error(h)).find("NaN"), std::string::npos);
    const double singular[] = {1, 1, 1, 1, 0, 0, 0};  // rank 1: equal first columns, zero third
    EXPECT_EQ(yb62_factorize(h, singular), YB62_ERROR_SINGULAR);
    EXPECT_NE(std::string(yb62_last_error(h)).find("rank 1 of 3"), std::string::npos) << yb62_last_error(h);
    EXPECT_STREQ(yb62_status_text(YB62_ERROR_SINGULAR), "matrix is singular");
    EXPECT_EQ(yb62_solve(nullptr, kRhs, nullptr, 1, 0), YB62_ERROR_INVALID_ARGUMENT);
    double x[3];
    EXPECT_EQ(yb62_solve(h, kRhs, nullptr, 1, 0), YB62_ERROR_INVALID_ARGUMENT);
    // The same handle, after two failed factorizations and a rejected solve, must still give the
    // right solution.
    ASSERT_EQ(yb62_factorize(h, kVals), YB62_OK);
    ASSERT_EQ(yb62_solve(h, kRhs, x, 1, 0), YB62_OK);
    expect_ones(x, 3);
    yb62_free(h);
    yb62_free(nullptr);
}

TEST(CInterface, MessagesGoToTheCallbackOnly) {
    yb62_options o;
    yb62_default_options(&o);
    EXPECT_EQ(o.block_triangular, 1);
    EXPECT_EQ(o.pivot_search_columns, 4);
    std::vector<std::string> lines;
    // A lambda without captures converts to a plain C function pointer, so the vector has to
    // travel through message_user. It must outlive the handle's use of it, which holds here
    // because the handle is freed before the vector goes out of scope.
    o.message = [](void* user, const char* line) { static_cast<std::vector<std::string>*>(user)->push_back(line); };
    o.message_user = &lines;
    // These values give the singular status in the test above. With this option the call succeeds,
    // and the message is what tells the caller.
    o.allow_singular = 1;
    yb62_handle* h = nullptr;
    ASSERT_EQ(yb62_create(3, kPtr, kRows, &o, &h), YB62_OK);
    const double singular[] = {1, 1, 1, 1, 0, 0, 0};
    // Watches standard output during the factorization, since the text must reach the callback
    // without also being printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(yb62_factorize(h, singular), YB62_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    bool named = false;
    // Searches all the lines, so further messages around the expected one do no harm.
    for (const std::string& l : lines) named = named || l.find("YB62AD: matrix is singular") != std::string::npos;
    EXPECT_TRUE(named);
    yb62_free(h);
}

}  // namespace
