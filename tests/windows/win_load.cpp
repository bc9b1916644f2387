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

}  // namespace
}  // namespace zek::test
