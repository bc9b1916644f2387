// Retries after a workspace shortage end quickly.
//
// After -3, -4 or -5 the package reports in INFO(19) and INFO(21) the
// lengths a retry needs.  A caller that follows them exactly, and the
// plug-in that follows them with its own growth rule, must finish any input
// in a handful of calls: a structurally singular matrix with many empty
// columns used to be reported one word short at a time (N - NE calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "reliability/reliability_host.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/yb62.h"

namespace codes = yb62::codes;

namespace zek::test {
namespace {

using yb62::test::Triplets;

// n x n with ne entries: the first ne diagonal entries (the other columns
// empty), or ne entries scattered over the matrix.
Triplets sparse_singular(int32_t n, int32_t ne, bool scattered) {
    Triplets t;
    t.rows = t.cols = n;
    for (int32_t k = 1; k <= ne; ++k) {
        const int32_t i = scattered ? 1 + static_cast<int32_t>((int64_t{k} * 7919) % n) : k;
        const int32_t j = scattered ? 1 + static_cast<int32_t>((int64_t{k} * 104729) % n) : k;
        t.row.push_back(i);
        t.col.push_back(j);
        t.value.push_back(1.0 + k % 7);
    }
    return t;
}

struct RetryCase {
    const char* name;
    int32_t n, ne;
    bool scattered;
    int max_calls;
};

class Retries : public testing::TestWithParam<RetryCase> {};

// YB62AD called with the lengths its last shortage asked for, starting from
// the smallest lengths its argument checks accept.
TEST_P(Retries, FollowingTheReportedNeedsEndsInAFewCalls) {
    const RetryCase& c = GetParam();
    const Triplets a = sparse_singular(c.n, c.ne, c.scattered);
    int32_t keep[YB62_KEEP_SIZE] = {}, icntl[YB62_ICNTL_SIZE], info[YB62_INFO_SIZE];
    double cntl[YB62_CNTL_SIZE], rinfo[YB62_RINFO_SIZE];
    YB62ID(keep, cntl, icntl);
    icntl[2] = 0;  // no printing
    int64_t lvalue = 2 * int64_t{c.ne};
    int64_t lindex = c.ne + 2 * int64_t{c.n} + 1 + std::max<int64_t>(c.n + 1, 2 * int64_t{c.ne});
    int calls = 0;
    for (;;) {
        std::vector<int32_t> index(static_cast<std::size_t>(lindex));
        std::vector<double> value(static_cast<std::size_t>(lvalue));
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + c.ne);
        std::copy(a.value.begin(), a.value.end(), value.begin());
        const int32_t job = 1, transa = 0, lv = static_cast<int32_t>(lvalue), li = static_cast<int32_t>(lindex);
        YB62AD(&c.n, &c.ne, &job, &transa, &lv, &li, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        ++calls;
        const int32_t status = info[0];
        if (status != codes::kIndexShort && status != codes::kValueShort && status != codes::kWorkspaceShort) break;
        if (status != codes::kValueShort) {
            ASSERT_GT(info[18], lindex) << "the INDEX need does not exceed the length given";
            lindex = info[18];
        }
        if (status != codes::kIndexShort) {
            ASSERT_GT(info[20], lvalue) << "the VALUE need does not exceed the length given";
            lvalue = info[20];
        }
        ASSERT_LE(calls, c.max_calls) << "still short after " << calls << " calls";
    }
    std::printf("%s: %d calls\n", c.name, calls);
    EXPECT_GE(info[0], codes::kSuccess) << "the call that had room ends without error";
    EXPECT_LE(calls, c.max_calls);
}

INSTANTIATE_TEST_SUITE_P(Package, Retries,
                         testing::Values(RetryCase{"HalfTheColumnsEmpty", 10000, 5000, false, 4},
                                         RetryCase{"OneEntry", 20000, 1, false, 4},
                                         RetryCase{"ScatteredFewEntries", 20000, 300, true, 4}),
                         [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

struct PluginRetryCase {
    const char* name;
    int32_t n, ne;
    double growth_factor;
    int max_calls;
};

class PluginRetries : public testing::TestWithParam<PluginRetryCase> {};

// The plug-in's enlargement loop on the same matrices: a few package calls,
// whatever GrowthFactor (0 adds nothing beyond the reported need).
TEST_P(PluginRetries, TheAnalysisPathEndsInAFewPackageCalls) {
    const PluginRetryCase& c = GetParam();
    PrivateTmpdir tmp("retries");
    FixedBufferHandler handler;
    Host h;
    ASSERT_TRUE(h.open());
    h.set("InitialFactor", 2.0);
    h.set("GrowthFactor", c.growth_factor);
    const Triplets a = sparse_singular(c.n, c.ne, false);
    ASSERT_EQ(h.create(a, &handler), 0);
    EXPECT_EQ(h.system->Factorize(a.value.data()), 3) << "structurally singular";
    int32_t calls = 0;
    h.extended->GetStatistics(nullptr, nullptr, &calls, nullptr);
    std::printf("%s: %d package calls\n", c.name, calls);
    EXPECT_LE(calls, c.max_calls);
    h.close();
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, PluginRetries,
    testing::Values(PluginRetryCase{"HalfTheColumnsEmpty", 10000, 5000, 0.0, 5},
                    PluginRetryCase{"OneEntryGrowthOne", 100000, 1, 1.0, 5},
                    PluginRetryCase{"OneEntryGrowthZero", 100000, 1, 0.0, 5}),
    [](const testing::TestParamInfo<PluginRetryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zek::test
