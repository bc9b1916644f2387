// LA systems on several threads at once.
//
// A process that runs several simulations at once uses different LA systems
// on different threads, some of them from one factory.  Each thread here
// factorizes, refactorizes and solves real matrices at PrintLevel 0 and 3,
// and some threads also run into trapped floating-point faults.  Every
// status, solution and relayed message must be bitwise the same as in a
// run on one thread, the shared factory's count must come back to where it
// was, and no capture file may be left.  Meanwhile a host thread sets and
// reads the shared factory's options.  The ThreadSanitizer build runs
// these tests (label "concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_host.h"

namespace zek::test {
namespace {

using yb62::test::Triplets;

// What one job does and on which matrix.
struct Job {
    const char* matrix;
    int32_t print_level;
    bool shared_factory;  // from the factory all threads share (PrintLevel 3), else its own
    bool faults;          // also runs into trapped faults in an analysis and a refactorization
};

const Job kJobs[] = {
    {"fs_183_1.mtx", 3, true, false},  {"west0479.mtx", 0, false, true}, {"steam2.mtx", 0, true, true},
    {"rdb1250.mtx", 3, false, false},  {"gre_1107.mtx", 0, true, false}, {"fs_183_1.mtx", 0, false, true},
    {"west0479.mtx", 3, true, true},   {"steam2.mtx", 3, false, false},
};
constexpr int kJobCount = static_cast<int>(sizeof kJobs / sizeof kJobs[0]);

// Everything a job observed, compared bitwise between runs.
struct Result {
    std::vector<int32_t> codes;
    std::vector<double> solutions;
    std::string messages;
    bool operator==(const Result& o) const {
        return codes == o.codes && messages == o.messages && solutions.size() == o.solutions.size() &&
               std::memcmp(solutions.data(), o.solutions.data(), solutions.size() * sizeof(double)) == 0;
    }
};

// A dense matrix whose elimination overflows (a trapped fault in YB62AD).
Triplets overflowing_dense(int n) {
    Triplets t;
    t.rows = t.cols = n;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            t.row.push_back(i);
            t.col.push_back(j);
            t.value.push_back(1.7e308 * u(g));  // both signs, near the largest
        }
    return t;
}

// The matrices, read once before any thread starts and only read after.
struct Matrices {
    std::vector<Triplets> real;
    Triplets dense = overflowing_dense(24);
    Triplets two_by_two;
    Matrices() {
        for (const Job& job : kJobs) real.push_back(yb62::test::load_real_matrix(job.matrix));
        two_by_two.rows = two_by_two.cols = 2;
        two_by_two.row = {1, 1, 2, 2};
        two_by_two.col = {1, 2, 1, 2};
        two_by_two.value = {10.0, 0.01, 0.01, 10.0};
    }
};

void set_int(ZEKNumericSolverComponent* options, const char* name, int32_t v) {
    options->SetOptionValue(name, ZEK_OPTION_INTEGER, int_value(v));
}

ZEKNumericLASystem* create(ZEKNumericLASystemFactory* factory, const Triplets& a, ZEKMessageHandler* handler,
                           Result& r) {
    ZEKNumericLASystem* system = nullptr;
    r.codes.push_back(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(),
                                              a.col.data(), handler, &system));
    return system;
}

void solve_both_ways(ZEKNumericLASystem* system, ZEKNumericLASystemExtended* extended, const Triplets& a,
                     Result& r) {
    const std::vector<double> b = yb62::test::multiply(a, std::vector<double>(a.rows, 1.0), false);
    std::vector<double> x(static_cast<std::size_t>(a.rows), 0.0);
    r.codes.push_back(system->SetRightHandSide(b.data()));
    r.codes.push_back(system->Solve(x.data()));
    r.solutions.insert(r.solutions.end(), x.begin(), x.end());
    r.codes.push_back(system->SetRightHandSide(b.data()));
    r.codes.push_back(extended->SolveTranspose(x.data()));
    r.solutions.insert(r.solutions.end(), x.begin(), x.end());
}

// One job, start to end, on the calling thread.
Result run_job(int index, const Matrices& m, ZEKNumericLASystemFactory* shared) {
    const Job& job = kJobs[index];
    const Triplets& a = m.real[static_cast<std::size_t>(index)];
    RecordingHandler handler;
    Result r;
    ZEKNumericLASystemFactory* factory = shared;
    if (!job.shared_factory) {
        factory = new_factory();
        auto* options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
        set_int(options, "PrintLevel", job.print_level);
        set_int(options, "MaxIterRefinements", 1);
        options->Release();
    }

    ZEKNumericLASystem* system = create(factory, a, &handler, r);
    auto* extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
    r.codes.push_back(system->Factorize(a.value.data()));
    solve_both_ways(system, extended, a, r);
    // New values of the same pattern: the refactorization path.
    std::vector<double> values = a.value;
    for (std::size_t k = 0; k < values.size(); ++k) values[k] *= 1.0 + 0.25 * std::sin(static_cast<double>(k));
    r.codes.push_back(system->Factorize(values.data()));
    solve_both_ways(system, extended, a, r);  // right-hand side of the old values: any fixed b will do

    if (job.faults) {
        // A trapped fault in an analysis, one in a refactorization.
        ZEKNumericLASystem* dense = create(factory, m.dense, &handler, r);
        r.codes.push_back(dense->Factorize(m.dense.value.data()));
        dense->Release();
        ZEKNumericLASystem* small = create(factory, m.two_by_two, &handler, r);
        r.codes.push_back(small->Factorize(m.two_by_two.value.data()));
        const double overflowing[4] = {1e-300, 1e300, 1e300, 1e-300};
        r.codes.push_back(small->Factorize(overflowing));
        small->Release();
        // The first LA system goes on as before.
        r.codes.push_back(system->Factorize(a.value.data()));
        solve_both_ways(system, extended, a, r);
    }
    int32_t statistics[4] = {};
    extended->GetStatistics(&statistics[0], &statistics[1], &statistics[2], &statistics[3]);
    r.codes.insert(r.codes.end(), statistics, statistics + 4);
    extended->Release();
    r.codes.push_back(system->Release());
    if (!job.shared_factory) r.codes.push_back(factory->Release());
    r.messages = handler.all();
    return r;
}

class Threads : public testing::TestWithParam<int> {};

TEST_P(Threads, ResultsAreThoseOfOneThread) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    PrivateTmpdir tmp("threads" + std::to_string(GetParam()));
    const Matrices m;
    ZEKNumericLASystemFactory* shared = new_factory();
    ASSERT_NE(shared, nullptr);
    {
        auto* options = query<ZEKNumericSolverComponent>(shared, IID_ZEKNumericSolverComponent);
        set_int(options, "PrintLevel", 3);
        set_int(options, "MaxIterRefinements", 1);
        options->Release();
    }

    std::vector<Result> reference;
    for (int j = 0; j < kJobCount; ++j) reference.push_back(run_job(j, m, shared));
    for (int j = 0; j < kJobCount; ++j) {
        // Every job did its work: the first factorization and solve succeeded.
        ASSERT_GE(reference[static_cast<std::size_t>(j)].codes.size(), 4u);
        EXPECT_EQ(reference[static_cast<std::size_t>(j)].codes[1], 0) << kJobs[j].matrix;
        const Result& r = reference[static_cast<std::size_t>(j)];
        if (kJobs[j].print_level == 3) {
            EXPECT_FALSE(r.messages.empty()) << kJobs[j].matrix;
        }
        if (kJobs[j].faults) {
            EXPECT_NE(r.messages.find(kAnalysisFault), std::string::npos) << kJobs[j].matrix;
            EXPECT_NE(r.messages.find(kRefactorFault), std::string::npos) << kJobs[j].matrix;
        }
    }

    // Each thread runs every job, starting at a different one, all threads
    // released together so that their calls overlap.
    const int threads = GetParam();
    const int rounds = yb62::test::slow_build() ? 1 : 3;
    std::vector<std::vector<int>> mismatches(static_cast<std::size_t>(threads));
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round)
                for (int k = 0; k < kJobCount; ++k) {
                    const int j = (t + k) % kJobCount;
                    if (!(run_job(j, m, shared) == reference[static_cast<std::size_t>(j)]))
                        mismatches[static_cast<std::size_t>(t)].push_back(j);
                }
        });
    }
    // Meanwhile the host sets the shared factory's options again (to the
    // values they have) and reads them, as a host thread may.
    std::atomic<bool> done{false};
    std::thread host([&] {
        auto* options = query<ZEKNumericSolverComponent>(shared, IID_ZEKNumericSolverComponent);
        while (!done.load()) {
            set_int(options, "PrintLevel", 3);
            set_int(options, "MaxIterRefinements", 1);
            int32_t kind = -1;
            ZEKOptionValue value{};
            options->GetOptionValue("PivotTolerance", &kind, &value);
            std::this_thread::yield();
        }
        options->Release();
    });
    for (std::thread& th : pool) th.join();
    done = true;
    host.join();
    for (int t = 0; t < threads; ++t)
        for (int j : mismatches[static_cast<std::size_t>(t)])
            ADD_FAILURE() << "thread " << t << ", job " << j << " (" << kJobs[j].matrix
                          << "): results differ from the one-thread run";
    EXPECT_EQ(count_of(shared), 1) << "the shared factory's count";
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(tmp.entries(), 0) << "capture files left";
}

INSTANTIATE_TEST_SUITE_P(Count, Threads, testing::Values(2, 8));

// Creating and releasing LA systems of one factory from many threads at
// once: each holds and releases the factory's count.
TEST(ThreadsCount, LASystemsOfOneFactoryCreatedAndReleasedTogether) {
    PrivateTmpdir tmp("counts");
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    static const int32_t rows[3] = {1, 2, 3}, cols[3] = {1, 2, 3};
    const int threads = 8;
    const int rounds = yb62::test::slow_build() ? 200 : 2000;
    std::vector<int> failures(threads, 0);
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) {
                ZEKNumericLASystem* system = nullptr;
                if (factory->CreateLASystem(3, 0, 3, rows, cols, nullptr, &system) != 0 || system == nullptr) {
                    ++failures[static_cast<std::size_t>(t)];
                    continue;
                }
                if (system->AddRef() != 2 || system->Release() != 1 || system->Release() != 0)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    EXPECT_EQ(count_of(factory), 1);
    EXPECT_EQ(factory->Release(), 0);
    EXPECT_EQ(tmp.entries(), 0);
}

}  // namespace
}  // namespace zek::test
