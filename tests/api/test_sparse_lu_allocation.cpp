// Allocation failures inside yb62::SparseLU, one allocation at a time.
//
// This executable replaces the global operator new and delete with versions
// that count allocations and can make the k-th one fail.  For each operation
// (construction, first factorization with reruns, solve with refinement,
// copy) the allocations of a clean run
// are counted, then the operation is repeated with each of them failing in
// turn: it must either succeed or raise Error(error_out_of_memory), and the
// object must factorize and solve correctly afterwards.  A refactorization
// of a factorized object allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "support/matrices.h"
#include "yb62/sparse_lu.hpp"

namespace {

std::atomic<long long> g_calls{0};
std::atomic<long long> g_fail_at{0};

void* allocate(std::size_t size, bool nothrow) {
    const long long call = ++g_calls;
    if (call == g_fail_at.load()) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr && !nothrow) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Problem {
    int n = 0;
    std::vector<int32_t> ptr, row;
    std::vector<double> val, val2, b;
};

Problem make_problem() {
    const yb62::test::Triplets t = yb62::test::convection_diffusion_2d(9, 8, 3.0);
    Problem p;
    p.n = t.rows;
    p.ptr.assign(static_cast<std::size_t>(p.n) + 1, 0);
    for (int32_t j : t.col) ++p.ptr[static_cast<std::size_t>(j)];
    for (int j = 0; j < p.n; ++j) p.ptr[static_cast<std::size_t>(j) + 1] += p.ptr[static_cast<std::size_t>(j)];
    std::vector<int32_t> next(p.ptr.begin(), p.ptr.end() - 1);
    p.row.resize(t.value.size());
    p.val.resize(t.value.size());
    for (std::size_t k = 0; k < t.value.size(); ++k) {
        const auto q = static_cast<std::size_t>(next[static_cast<std::size_t>(t.col[k] - 1)]++);
        p.row[q] = t.row[k] - 1;
        p.val[q] = t.value[k];
    }
    p.val2 = p.val;
    for (std::size_t k = 0; k < p.val2.size(); ++k) p.val2[k] *= 1.0 + 0.1 * std::cos(static_cast<double>(k));
    p.b.assign(static_cast<std::size_t>(p.n), 1.0);
    return p;
}

// ||b - A x|| relative, A given by (ptr, row, values).
double residual(const Problem& p, const std::vector<double>& values, const std::vector<double>& x) {
    std::vector<double> r(p.b);
    double scale = 0.0;
    for (int j = 0; j < p.n; ++j)
        for (int32_t q = p.ptr[static_cast<std::size_t>(j)]; q < p.ptr[static_cast<std::size_t>(j) + 1]; ++q) {
            r[static_cast<std::size_t>(p.row[static_cast<std::size_t>(q)])] -=
                values[static_cast<std::size_t>(q)] * x[static_cast<std::size_t>(j)];
            scale = std::max(scale, std::fabs(values[static_cast<std::size_t>(q)]));
        }
    double worst = 0.0;
    for (double v : r) worst = std::max(worst, std::fabs(v));
    return worst / scale;
}

void expect_works(yb62::SparseLU& lu, const Problem& p) {
    lu.refactorize(p.val.data());
    EXPECT_LT(residual(p, p.val, lu.solve(p.b)), 1e-12);
}

struct Operation {
    const char* name;
    // Prepares `lu` (not counted) and returns the operation to run on it.
    std::function<void(yb62::SparseLU&)> prepare;
    std::function<void(yb62::SparseLU&)> run;
    bool allocates = true;
};

TEST(SparseLUAllocation, EveryFailingAllocationIsAnErrorAndTheObjectStaysUsable) {
    const Problem p = make_problem();
    yb62::Options tight;
    // A first workspace too small, so that factorizing reruns with larger arrays.
    tight.initial_value_factor = 0.5;
    tight.initial_index_factor = 0.0;
    yb62::Options refine;
    refine.refinement_steps = 2;
    const std::vector<Operation> ops = {
        {"construction", [](yb62::SparseLU&) {},
         [&](yb62::SparseLU& lu) { lu = yb62::SparseLU(p.n, p.ptr.data(), p.row.data(), tight); }},
        {"factorize with reruns", [&](yb62::SparseLU& lu) { lu = yb62::SparseLU(p.n, p.ptr.data(), p.row.data(), tight); },
         [&](yb62::SparseLU& lu) { lu.factorize(p.val.data()); }},
        {"refactorize", [&](yb62::SparseLU& lu) { lu = yb62::SparseLU(p.n, p.ptr.data(), p.row.data(), p.val.data()); },
         [&](yb62::SparseLU& lu) { lu.refactorize(p.val2.data()); }, false},
        {"solve with refinement",
         [&](yb62::SparseLU& lu) { lu = yb62::SparseLU(p.n, p.ptr.data(), p.row.data(), p.val.data(), refine); },
         [&](yb62::SparseLU& lu) { (void)lu.solve(p.b); }},
        {"copy", [&](yb62::SparseLU& lu) { lu = yb62::SparseLU(p.n, p.ptr.data(), p.row.data(), p.val.data()); },
         [&](yb62::SparseLU& lu) { lu = lu.copy(); }},
    };
    for (const Operation& op : ops) {
        SCOPED_TRACE(op.name);
        yb62::SparseLU lu;
        op.prepare(lu);
        const long long before = g_calls.load();
        op.run(lu);
        const long long count = g_calls.load() - before;
        // A refactorization reuses the workspace its factorization left.
        if (!op.allocates) {
            EXPECT_EQ(count, 0);
            continue;
        }
        ASSERT_GT(count, 0) << "nothing allocated: the replaced operator new is not used";
        for (long long k = 1; k <= count; ++k) {
            SCOPED_TRACE(k);
            yb62::SparseLU obj;
            op.prepare(obj);
            g_fail_at = g_calls.load() + k;
            try {
                op.run(obj);
            } catch (const yb62::Error& e) {
                EXPECT_EQ(e.code(), yb62::error_out_of_memory) << e.what();
            }
            g_fail_at = 0;
            if (obj.n() == 0) obj = yb62::SparseLU(p.n, p.ptr.data(), p.row.data());
            expect_works(obj, p);
        }
    }
}

}  // namespace
