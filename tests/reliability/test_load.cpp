// Load and soak: one LA system through many factorize / refactorize / solve
// cycles, and many LA systems created and released.
//
// Checked: the heap blocks the plug-in holds stay exactly level once the
// first cycles have sized its arrays (this executable counts every operator
// new and delete, which the loaded plug-in resolves here), resident memory
// stays flat, no file stays in the temporary directory, and the results are
// bitwise identical from cycle to cycle and from one LA system to the next
// for the same values.  Leaks of other kinds show under LeakSanitizer in the
// sanitizer build.
//
// The ordinary run is short.  YB62_SOAK=full runs the full size (10,000
// cycles, 1,000 LA systems) and prints the figures:
//   YB62_SOAK=full build/bin/reliability_test_load
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "reliability/reliability_host.h"

namespace {

std::atomic<long long> g_live{0};  // heap blocks allocated and not yet freed

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    ++g_live;
    return p;
}
void release(void* p) noexcept {
    if (p == nullptr) return;
    --g_live;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace zek::test {
namespace {

using yb62::test::Triplets;

// Resident size means something only without AddressSanitizer, whose
// quarantine keeps freed memory resident on purpose.
constexpr bool resident_size_checked() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

bool full_size() {
    const char* v = std::getenv("YB62_SOAK");
    return v != nullptr && std::strcmp(v, "full") == 0;
}

// Resident set size in kB, from /proc/self/statm.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A 64-bit digest of the bits of a vector.
std::uint64_t digest(const std::vector<double>& x) {
    std::uint64_t h = 1469598103934665603ull;
    for (double v : x) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 8; ++k) {
            h ^= (bits >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// The values of cycle c: four value sets in turn, so that the same values
// come back every fourth cycle.
std::vector<double> cycle_values(const Triplets& a, int c) {
    std::vector<double> v = a.value;
    const double f = 1.0 + 0.125 * (c % 4);
    for (std::size_t k = 0; k < v.size(); k += 3) v[k] *= f;
    return v;
}

// What one cycle produced: digests of the solutions of A x = b and A' x = b.
struct CycleResult {
    std::uint64_t direct = 0, transposed = 0;
    bool operator==(const CycleResult&) const = default;
};

// Runs `count` cycles from cycle `first` on `h` (factorize with the
// cycle's values, solve both ways with b = A.1), checking the first
// answers; appends each cycle's digests to `results` (reserved by the
// caller, so that the heap count after the call holds the plug-in's blocks).
void run_cycles(Host& h, const Triplets& a, int first, int count, std::vector<CycleResult>& results) {
    Triplets m = a;
    std::vector<double> b, x(static_cast<std::size_t>(a.rows));
    for (int c = first; c < first + count; ++c) {
        m.value = cycle_values(a, c);
        EXPECT_EQ(h.system->Factorize(m.value.data()), 0) << "cycle " << c;
        CycleResult r;
        for (bool transposed : {false, true}) {
            b = yb62::test::multiply(m, std::vector<double>(a.rows, 1.0), transposed);
            EXPECT_EQ(h.system->SetRightHandSide(b.data()), 0);
            const int32_t s = transposed ? h.extended->SolveTranspose(x.data()) : h.system->Solve(x.data());
            EXPECT_EQ(s, 0) << "cycle " << c;
            if (c < 8) {
                EXPECT_LT(yb62::test::backward_error(m, x, b, transposed), 1e-13) << "cycle " << c;
            }
            (transposed ? r.transposed : r.direct) = digest(x);
        }
        results.push_back(r);
        if (testing::Test::HasFailure()) break;
    }
}

Triplets soak_matrix() { return yb62::test::convection_diffusion_2d(20, 20, 3.0); }

void soak_options(Host& h) {
    h.set("RePivot", 7);  // analyses among the refactorizations
    h.set("ScaleMatrix", "Yes");
    h.set("MaxIterRefinements", 1);
    h.set("PrintLevel", 2);
}

TEST(Load, OneSystemThroughManyCycles) {
    const int cycles = full_size() ? 10000 : (yb62::test::slow_build() ? 120 : 400);
    const int warmup = 40;
    const Triplets a = soak_matrix();
    PrivateTmpdir tmp("cycles");
    FixedBufferHandler handler;
    Host h;
    ASSERT_TRUE(h.open());
    soak_options(h);
    ASSERT_EQ(h.create(a, &handler), 0);

    std::vector<CycleResult> first, rest;
    first.reserve(warmup);
    rest.reserve(cycles);
    run_cycles(h, a, 0, warmup, first);
    ASSERT_FALSE(HasFailure());
    const long long live_after_warmup = g_live.load();
    const long rss_after_warmup = resident_kb();
    run_cycles(h, a, warmup, cycles - warmup, rest);
    ASSERT_FALSE(HasFailure());
    const long long live_at_end = g_live.load();
    const long rss_at_end = resident_kb();
    int32_t analyses = 0, factorizations = 0, calls = 0, solves = 0;
    h.extended->GetStatistics(&analyses, &factorizations, &calls, &solves);

    // Flat memory: the same number of heap blocks, resident size within a
    // little of where it stood after the warm-up.
    EXPECT_EQ(live_at_end, live_after_warmup);
    if (resident_size_checked()) {
        EXPECT_LT(rss_at_end - rss_after_warmup, 1024) << "resident memory grew by " << rss_at_end - rss_after_warmup
                                                       << " kB";
    }
    EXPECT_EQ(tmp.entries(), 0) << "a file stayed in the temporary directory";
    // Both paths ran: an analysis every eighth factorization.
    EXPECT_EQ(factorizations, cycles);
    EXPECT_EQ(analyses, (cycles + 7) / 8);
    EXPECT_EQ(solves, 2 * cycles);
    // Deterministic: the same values give bitwise the same solutions,
    // whichever path (analysis or refactorization) made the factors.
    for (std::size_t c = 0; c < rest.size(); ++c) {
        const int cycle = static_cast<int>(c) + warmup;
        // Cycles with the same values and the same path (analysis every
        // 8th, values every 4th) repeat every 8 cycles.
        EXPECT_EQ(rest[c], first[cycle % 8]) << "cycle " << cycle;
        if (HasFailure()) break;
    }
    h.close();
    std::printf("%d cycles (%d analyses, %d factorizations, %d package calls, %d solves): heap blocks %lld -> %lld, "
                "resident %ld kB -> %ld kB\n",
                cycles, analyses, factorizations, calls, solves, live_after_warmup, live_at_end, rss_after_warmup,
                rss_at_end);
}

TEST(Load, ManySystemsCreatedAndReleased) {
    const int systems = full_size() ? 1000 : (yb62::test::slow_build() ? 30 : 100);
    const int warmup = 5;
    const Triplets a = soak_matrix();
    PrivateTmpdir tmp("systems");
    FixedBufferHandler handler;
    Host h;
    ASSERT_TRUE(h.open());
    soak_options(h);

    std::vector<CycleResult> reference, r;
    reference.reserve(3);
    r.reserve(3);
    long long live_before = 0;
    long rss_before = 0;
    for (int s = 0; s < systems; ++s) {
        if (s == warmup) {
            live_before = g_live.load();
            rss_before = resident_kb();
        }
        handler.clear();
        ASSERT_EQ(h.create(a, &handler), 0) << "system " << s;
        r.clear();
        run_cycles(h, a, 0, 3, r);
        ASSERT_FALSE(HasFailure()) << "system " << s;
        if (s == 0) {
            reference = r;
        } else {
            EXPECT_EQ(r, reference) << "system " << s << " gave other results for the same values";
        }
        h.release_system();
        EXPECT_EQ(tmp.entries(), 0) << "system " << s << " left a file";
        if (HasFailure()) break;
    }
    const long long live_after = g_live.load();
    const long rss_after = resident_kb();
    EXPECT_EQ(live_after, live_before);
    if (resident_size_checked()) {
        EXPECT_LT(rss_after - rss_before, 1024) << "resident memory grew by " << rss_after - rss_before << " kB";
    }
    h.close();
    std::printf("%d LA systems created, used and released: heap blocks %lld -> %lld, resident %ld kB -> %ld kB\n",
                systems, live_before, live_after, rss_before, rss_after);
}

}  // namespace
}  // namespace zek::test
