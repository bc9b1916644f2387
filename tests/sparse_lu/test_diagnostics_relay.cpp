// The diagnostic listings and the per-entry messages as the framework sees
// them: printed by the package on the captured unit at PrintLevel 3 and
// relayed line by line to the message handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/flow_fixture.h"

namespace zek::test {
namespace {

const std::string kTitle = " " + std::string(59, '=');

// Position of the first relayed line equal to `line` (writes.size() if none).
std::size_t position(const RecordingHandler& h, const std::string& line) {
    return static_cast<std::size_t>(std::find(h.writes.begin(), h.writes.end(), line + "\n") - h.writes.begin());
}

TEST_F(Flow, ListingsAndEntryMessagesReachTheHandlerAtLevelThree) {
    // (1,1) is given twice: the package sums the pair and says so per entry.
    set("PrintLevel", 3);
    create(triplets(3, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}, {1, 1, 1.0}, {2, 1, 1.0}}));
    factorize();
    const std::size_t none = handler.writes.size();
    const std::size_t input = position(handler, kTitle + "YB62AD input:");
    const std::size_t end_input = position(handler, kTitle + "end of YB62AD input ");
    const std::size_t entry = position(handler, " YB62AD: duplicate entry summed:");
    const std::size_t output = position(handler, kTitle + "YB62AD output:");
    const std::size_t end_output = position(handler, kTitle + "end of YB62AD output");
    ASSERT_LT(end_output, none) << handler.all();
    EXPECT_LT(input, end_input);
    EXPECT_LT(end_input, entry);
    EXPECT_LT(entry, output);
    EXPECT_LT(output, end_output);
    // The entry's row, column and value follow on the next line.
    EXPECT_EQ(handler.writes[entry + 1], "    row:            1 col:            1 value:  0.1000E+01\n");
    EXPECT_TRUE(handler.contains(" Input matrix A (entry: row, column, value):\n"));

    // A solve lists its input and output as well (it needs a Factorize that
    // succeeded: the same matrix without the duplicate).
    create(triplets(3, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}, {2, 1, 1.0}}));
    ASSERT_EQ(factorize(), 0);
    handler.clear();
    std::vector<double> x;
    solve(std::vector<double>(3, 1.0), x, false);
    EXPECT_LT(position(handler, kTitle + "YB62CD input:"), position(handler, kTitle + "end of YB62CD output"));
    EXPECT_LT(position(handler, kTitle + "end of YB62CD output"), handler.writes.size()) << handler.all();
}

TEST_F(Flow, NoListingBelowLevelThree) {
    set("PrintLevel", 2);
    create(triplets(3, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}, {1, 1, 1.0}}));
    factorize();
    // The warning still arrives; the listings and per-entry lines do not.
    EXPECT_TRUE(handler.contains("YB62AD: ")) << handler.all();
    EXPECT_TRUE(handler.contains(" duplicate entries summed.\n")) << handler.all();
    for (const std::string& w : handler.writes) {
        EXPECT_EQ(w.find(kTitle), std::string::npos) << w;
        EXPECT_EQ(w.find("duplicate entry summed:"), std::string::npos) << w;
    }
}

}  // namespace
}  // namespace zek::test
