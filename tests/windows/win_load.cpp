// A thousand LA systems created, used and released through the plug-in's
// interfaces: the live heap blocks of the process and its committed private
// memory come back to where they were, and no file is left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <vector>

#include "plugin_host.h"
#include "support/matrices.h"
#include "win_host.h"

namespace zek::test {
namespace {

struct Quiet : ZEKMessageHandler {
    void WriteMessage(const char*) override { ++messages; }
    void EndMessage() override {}
    int messages = 0;
};

// Committed private memory of the process, summed over its regions.
SIZE_T private_bytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if (static_cast<char*>(region.BaseAddress) + region.RegionSize < address) break;
    }
    return total;
}

TEST(Load, AThousandLASystemsWithoutGrowth) {
    PrivateTemp tmp("load");
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    const yb62::test::Triplets a = yb62::test::load_real_matrix("west0479.mtx");
    const std::vector<double> b = yb62::gen::multiply(a, std::vector<double>(a.rows, 1.0));
    std::vector<double> x(a.rows);
    Quiet handler;
    const int systems = 1000, warmup = 10;
    long long blocks_before = 0;
    SIZE_T bytes_before = 0;
    for (int s = 0; s < systems; ++s) {
        if (s == warmup) {
            blocks_before = live_heap_blocks();
            bytes_before = private_bytes();
        }
        ZEKNumericLASystem* system = nullptr;
        ASSERT_EQ(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                          &handler, &system),
                  0);
        // Every tenth system is used: factorize, refactorize and solve.
        if (s % 10 == 0) {
            ASSERT_EQ(system->Factorize(a.value.data()), 0) << s;
            ASSERT_EQ(system->Factorize(a.value.data()), 0) << s;
            ASSERT_EQ(system->SetRightHandSide(b.data()), 0);
            ASSERT_EQ(system->Solve(x.data()), 0);
            ASSERT_LE(yb62::gen::backward_error(a, x, b), 1e-12) << s;
        }
        ASSERT_EQ(system->Release(), 0);
        ASSERT_TRUE(tmp.entries().empty()) << "system " << s << " left a file";
    }
    const long long blocks_after = live_heap_blocks();
    const SIZE_T bytes_after = private_bytes();
    EXPECT_EQ(blocks_after, blocks_before);
    EXPECT_LT(static_cast<double>(bytes_after) - static_cast<double>(bytes_before), 1024.0 * 1024.0);
    EXPECT_EQ(factory->Release(), 0);
    std::printf("%d LA systems: heap blocks %lld -> %lld, private memory %lu kB -> %lu kB\n", systems,
                blocks_before, blocks_after, static_cast<unsigned long>(bytes_before / 1024),
                static_cast<unsigned long>(bytes_after / 1024));
}

// On 32-bit Windows a workspace within the 32-bit range can still exceed
// the address space: the allocation fails and CreateLASystem reports it with
// its documented text, hands back null and leaves nothing behind.
TEST(Load, AnAllocationFailureInCreateLASystem) {
    PrivateTemp tmp("allocation");
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    auto* options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    ASSERT_EQ(options->SetOptionValue("InitialFactor", ZEK_OPTION_REAL, real_value(100.0)), 0);
    // 10 million entries: 10^9 reals (8 GB) and integers; the index arrays
    // are referenced, not read, at creation.
    const int32_t rows[1] = {1}, cols[1] = {1};
    RecordingHandler handler;
    long long blocks_before = 0;
    // The second attempt is counted: the first one also makes the
    // run-time's one-off allocations of a first exception and the
    // handler's own buffers.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) blocks_before = live_heap_blocks();
        ZEKNumericLASystem* system = reinterpret_cast<ZEKNumericLASystem*>(&handler);
        EXPECT_EQ(factory->CreateLASystem(1000, 0, 10000000, rows, cols, &handler, &system), ZEK_FAILURE);
        EXPECT_EQ(system, nullptr);
        ASSERT_EQ(handler.writes.size(), 1u);
        EXPECT_EQ(handler.writes[0], "ZEK_YB62:ERROR, out of memory in CreateLASystem\n");
        EXPECT_EQ(handler.events.size(), 1u) << "no EndMessage after this message";
        handler.clear();
    }
    EXPECT_EQ(live_heap_blocks(), blocks_before);
    EXPECT_TRUE(tmp.entries().empty());
    options->Release();
    EXPECT_EQ(factory->Release(), 0);
}

}  // namespace
}  // namespace zek::test
