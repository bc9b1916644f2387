// Allocation failures injected into the plug-in, one allocation at a time.
//
// This executable replaces the global operator new and delete (the
// dynamically loaded plug-in resolves them here) with versions that count
// every allocation and can make the k-th one fail.  For each operation under
// test (CreateLASystem, a Factorize that enlarges the workspace and scales,
// a refactorization, Solve with scaling and refinement, SolveTranspose,
// SetRightHandSide, GetFactoryLASystem) the allocations it makes are counted
// on a clean run, then the operation is repeated with each of them failing
// in turn.  Every run must end either as the clean run did or with the
// documented failure (code and message); afterwards the LA system works
// (factorizes and solves correctly), nothing is leaked and no capture file
// is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "reliability/reliability_host.h"

namespace {

std::atomic<long long> g_calls{0};    // allocations requested through operator new
std::atomic<long long> g_live{0};     // blocks allocated and not yet freed
std::atomic<long long> g_fail_at{0};  // the call number that fails; 0 for none

void* allocate(std::size_t size, bool nothrow) {
    const long long call = ++g_calls;
    if (call == g_fail_at.load()) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    ++g_live;
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    --g_live;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace zek::test {
namespace {

using yb62::test::Triplets;

// How one run of an operation ended.
struct Outcome {
    int32_t result = 0;
    bool failed_allocation = false;  // the armed allocation was reached
};

// One operation under test: the steps before it (not counted), the
// operation itself, what a documented failure looks like, and how the LA
// system must behave afterwards.
struct Scenario {
    const char* name;
    std::function<void(Host&, const Triplets&, FixedBufferHandler&)> before;
    std::function<int32_t(Host&, const Triplets&, FixedBufferHandler&)> operation;
    int32_t failure_result;
    const char* failure_message;  // null: no message required
    std::function<void(Host&, const Triplets&, FixedBufferHandler&, int32_t)> afterwards;  // gets the result
};

// A matrix with enough fill that InitialFactor 2 makes the analysis enlarge
// the workspace.
Triplets test_matrix() { return yb62::test::convection_diffusion_2d(10, 10, 2.0); }

void options_for_growth(Host& h) {
    h.set("InitialFactor", 2.0);
    h.set("GrowthFactor", 0.0);
    h.set("ScaleMatrix", "Yes");
    h.set("MaxIterRefinements", 2);
    h.set("PrintLevel", 1);
}

void create_system(Host& h, const Triplets& a, FixedBufferHandler& handler) {
    options_for_growth(h);
    ASSERT_EQ(h.create(a, &handler), 0);
}

void factorized_system(Host& h, const Triplets& a, FixedBufferHandler& handler) {
    create_system(h, a, handler);
    ASSERT_EQ(h.system->Factorize(a.value.data()), 0);
}

// After a failed operation the LA system factorizes and solves both ways.
void usable(Host& h, const Triplets& a, FixedBufferHandler&, int32_t) {
    ASSERT_EQ(h.system->Factorize(a.value.data()), 0);
    EXPECT_LT(h.solve_error(a, false), 1e-12);
    EXPECT_LT(h.solve_error(a, true), 1e-12);
}

// After a refactorization abandoned by an exception the object holds no
// factors (the abandoned call left them half rewritten: rank and solves
// refuse), but its kept pattern is intact: the next Factorize refactorizes
// (no new analysis) and solves the new values.
void still_factorized(Host& h, const Triplets& a, FixedBufferHandler&, int32_t result) {
    int32_t rank = 0;
    if (result != 0) {
        EXPECT_EQ(h.extended->GetRank(&rank), -15);
        EXPECT_EQ(rank, -1);
    }
    Triplets b = a;
    for (double& v : b.value) v *= 1.25;
    int32_t analyses_before = 0, analyses_after = 0;
    h.extended->GetStatistics(&analyses_before, nullptr, nullptr, nullptr);
    ASSERT_EQ(h.system->Factorize(b.value.data()), 0);
    h.extended->GetStatistics(&analyses_after, nullptr, nullptr, nullptr);
    EXPECT_EQ(analyses_after, analyses_before) << "the refactorization path was not taken";
    EXPECT_LT(h.solve_error(b, false), 1e-12);
}

// After a failed solve the factors are intact.
void solves_again(Host& h, const Triplets& a, FixedBufferHandler&, int32_t) {
    EXPECT_LT(h.solve_error(a, false), 1e-12);
    EXPECT_LT(h.solve_error(a, true), 1e-12);
}

int32_t solve_op(Host& h, const Triplets& a, bool transposed) {
    static double x[4096];  // no allocation of the test's own in the counted window
    if (a.rows > 4096) return -99;
    return transposed ? h.extended->SolveTranspose(x) : h.system->Solve(x);
}

std::vector<double> ones_rhs(const Triplets& a) { return yb62::test::multiply(a, std::vector<double>(a.rows, 1.0)); }

std::vector<Scenario> scenarios() {
    return {
        {"CreateLASystem",
         [](Host& h, const Triplets&, FixedBufferHandler&) { options_for_growth(h); },
         [](Host& h, const Triplets& a, FixedBufferHandler& handler) {
             h.system = reinterpret_cast<ZEKNumericLASystem*>(&handler);  // must be set to null on failure
             const int32_t r = h.create(a, &handler);
             if (r != 0) {
                 EXPECT_EQ(h.system, nullptr);
             }
             return r;
         },
         -15, kCreateOutOfMemory,
         [](Host& h, const Triplets& a, FixedBufferHandler& handler, int32_t result) {
             // The factory is unharmed: a new LA system works.
             h.release_system();
             ASSERT_EQ(h.create(a, &handler), 0);
             usable(h, a, handler, result);
         }},
        {"Factorize analysis with enlargement and scaling", create_system,
         [](Host& h, const Triplets& a, FixedBufferHandler&) { return h.system->Factorize(a.value.data()); }, -15,
         kAnalysisFault,
         [](Host& h, const Triplets& a, FixedBufferHandler& handler, int32_t result) {
             // The clean run enlarged the workspace (more than one package call).
             int32_t calls = 0;
             h.extended->GetStatistics(nullptr, nullptr, &calls, nullptr);
             if (result == 0) {
                 EXPECT_GE(calls, 2);
             }
             // Not factorized after a failed analysis.
             int32_t rank = 0;
             EXPECT_EQ(h.extended->GetRank(&rank), result == 0 ? 0 : -15);
             usable(h, a, handler, result);
         }},
        {"Factorize refactorization with scaling", factorized_system,
         [](Host& h, const Triplets& a, FixedBufferHandler&) { return h.system->Factorize(a.value.data()); }, -15,
         kRefactorFault, still_factorized},
        {"Solve with scaling and refinement",
         [](Host& h, const Triplets& a, FixedBufferHandler& handler) {
             factorized_system(h, a, handler);
             ASSERT_EQ(h.system->SetRightHandSide(ones_rhs(a).data()), 0);
         },
         [](Host& h, const Triplets& a, FixedBufferHandler&) { return solve_op(h, a, false); }, -15, kSolveFault,
         solves_again},
        {"SolveTranspose with scaling and refinement",
         [](Host& h, const Triplets& a, FixedBufferHandler& handler) {
             factorized_system(h, a, handler);
             ASSERT_EQ(h.system->SetRightHandSide(ones_rhs(a).data()), 0);
         },
         [](Host& h, const Triplets& a, FixedBufferHandler&) { return solve_op(h, a, true); }, -15, nullptr,
         solves_again},
        {"SetRightHandSide", factorized_system,
         [](Host& h, const Triplets&, FixedBufferHandler&) {
             static const double b[100] = {};  // no allocation of the test's own in the counted window
             return h.system->SetRightHandSide(b);
         },
         -15, nullptr, solves_again},
    };
}

// Runs `s` once with allocation number `fail_at` of the operation failing
// (0: none).  Returns the outcome; checks leaks and leftover files.
Outcome run(const Scenario& s, const Triplets& a, long long fail_at, long long* allocations) {
    Outcome outcome;
    PrivateTmpdir tmp("alloc");
    const long long live_before = g_live.load();
    {
        FixedBufferHandler handler;
        Host h;
        EXPECT_TRUE(h.open());
        s.before(h, a, handler);
        if (testing::Test::HasFatalFailure()) {
            h.close();
            return outcome;
        }
        handler.clear();
        int32_t calls_before = 0, calls_after = 0;
        if (h.extended != nullptr) h.extended->GetStatistics(nullptr, nullptr, &calls_before, nullptr);
        const long long start = g_calls.load();
        g_fail_at = fail_at > 0 ? start + fail_at : 0;
        outcome.result = s.operation(h, a, handler);
        g_fail_at = 0;
        const long long made = g_calls.load() - start;
        if (h.extended != nullptr) h.extended->GetStatistics(nullptr, nullptr, &calls_after, nullptr);
        if (fail_at == 0 && h.extended != nullptr)
            std::printf("%s: %d package calls\n", s.name, calls_after - calls_before);
        if (allocations != nullptr) *allocations = made;
        outcome.failed_allocation = fail_at > 0 && fail_at <= made;
        if (outcome.failed_allocation && outcome.result != 0) {
            EXPECT_EQ(outcome.result, s.failure_result) << s.name << ", allocation " << fail_at;
            if (s.failure_message != nullptr) {
                EXPECT_TRUE(handler.contains(s.failure_message))
                    << s.name << ", allocation " << fail_at << ": messages were\n"
                    << handler.text();
            }
        }
        if (h.system != nullptr && outcome.result != 0 && std::string(s.name) != "CreateLASystem") {
            EXPECT_EQ(tmp.entries(), 0) << s.name << ", allocation " << fail_at << ": capture file left";
        }
        s.afterwards(h, a, handler, outcome.result);
        h.close();
    }
    EXPECT_EQ(g_live.load(), live_before) << s.name << ", allocation " << fail_at << ": blocks leaked";
    EXPECT_EQ(tmp.entries(), 0) << s.name << ", allocation " << fail_at << ": file left";
    return outcome;
}

// Runs every scenario of `list` on `a` with each allocation failing in turn.
void fail_each_allocation(const std::vector<Scenario>& list, const Triplets& a) {
    for (const Scenario& s : list) {
        SCOPED_TRACE(s.name);
        long long allocations = 0;
        const Outcome clean = run(s, a, 0, &allocations);
        ASSERT_FALSE(testing::Test::HasFailure());
        ASSERT_EQ(clean.result, 0);
        ASSERT_GT(allocations, 0) << "the operation allocates nothing: the replaced operator new is not used";
        int failures_seen = 0;
        for (long long k = 1; k <= allocations; ++k) {
            const Outcome o = run(s, a, k, nullptr);
            ASSERT_TRUE(o.failed_allocation) << "allocation " << k << " was not reached again";
            if (o.result != 0) ++failures_seen;
            if (testing::Test::HasFailure()) return;
        }
        // At least the operation's own arrays cannot be done without.
        EXPECT_GT(failures_seen, 0);
        std::printf("%s: %lld allocations, %d of them end the operation with its failure code\n", s.name,
                    allocations, failures_seen);
    }
}

TEST(AllocationFailures, EveryAllocationOfEachOperationFailsInTurn) { fail_each_allocation(scenarios(), test_matrix()); }

// A matrix whose refactorization needs a longer INDEX than the analysis
// left (with InitialFactor 3 the analysis fits without growing, the
// refactorization does not): the refactorization path enlarges the
// workspace and puts its copies back before the retry, and an allocation
// failure there must leave the kept factors usable.  (Since every
// enlargement at least doubles the length, an analysis that had to grow
// leaves room enough for the refactorization of such matrices.)
TEST(AllocationFailures, RefactorizationThatEnlargesTheWorkspace) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    const Triplets a = yb62::test::load_real_matrix("bp_200.mtx");
    const Scenario refactor_with_growth{
        "Factorize refactorization with enlargement",
        [](Host& h, const Triplets& m, FixedBufferHandler& handler) {
            h.set("InitialFactor", 3.0);
            h.set("GrowthFactor", 0.0);
            h.set("PrintLevel", 1);
            ASSERT_EQ(h.create(m, &handler), 0);
            ASSERT_EQ(h.system->Factorize(m.value.data()), 0);
        },
        [](Host& h, const Triplets& m, FixedBufferHandler& handler) {
            const int32_t r = h.system->Factorize(m.value.data());
            if (r == 0) {
                EXPECT_TRUE(handler.contains("YB62BD: Resized integer workspace to ")) << handler.text();
            }
            return r;
        },
        -15, kRefactorFault, still_factorized};
    fail_each_allocation({refactor_with_growth}, a);
}

// The factory itself: GetFactoryLASystem returns null when it cannot be
// built, and leaks nothing.
TEST(AllocationFailures, FactoryCreation) {
    auto entry = reinterpret_cast<GetFactoryLASystemFunction>(plugin_library().symbol("GetFactoryLASystem"));
    ASSERT_NE(entry, nullptr);
    long long start = g_calls.load();
    ZEKNumericLASystemFactory* clean = entry();
    const long long allocations = g_calls.load() - start;
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->Release(), 0);
    ASSERT_GT(allocations, 0);
    for (long long k = 1; k <= allocations; ++k) {
        const long long live_before = g_live.load();
        start = g_calls.load();
        g_fail_at = start + k;
        ZEKNumericLASystemFactory* factory = entry();
        g_fail_at = 0;
        EXPECT_EQ(factory, nullptr) << "allocation " << k;
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
        EXPECT_EQ(g_live.load(), live_before) << "allocation " << k;
    }
}

}  // namespace
}  // namespace zek::test
