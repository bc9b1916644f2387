// The formatter's buffer growth and delivery, and the relay of captured
// package output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "output/output_units.h"
#include "plugin/messages.h"
#include "plugin/param_table.h"
#include "plugin_host.h"

namespace {

using zek::test::RecordingHandler;
namespace fs = std::filesystem;

struct Growth {
    int length;    // characters in the message
    int capacity;  // capacity afterwards
};

class FormatterGrowth : public testing::TestWithParam<Growth> {};

// The capacity is the message length rounded up to a multiple of 512, and at least 512: 513 gives
// 1024, 1025 gives 1536 and 5000 gives 5120. A length of exactly 512 stays at 512, so the
// terminating null is not counted in the capacity.
TEST_P(FormatterGrowth, DeliversTheWholeTextOnceAndGrowsBy512) {
    const Growth g = GetParam();
    RecordingHandler handler;
    ZEKFormattingMessagesHandler formatter(&handler);
    EXPECT_EQ(formatter.capacity(), 512);
    const std::string text(static_cast<std::size_t>(g.length), 'a');
    formatter.Printf("%s", text.c_str());
    ASSERT_EQ(handler.events.size(), 2u);
    EXPECT_EQ(handler.events[0], "W:" + text) << "delivered whole and terminated";
    EXPECT_EQ(handler.events[1], "E");
    EXPECT_EQ(formatter.capacity(), g.capacity);

    // The buffer never shrinks, and a shorter message after a long one is
    // not polluted by the rest of the longer one.
    formatter.Printf("short %d\n", 7);
    EXPECT_EQ(handler.writes.back(), "short 7\n");
    EXPECT_EQ(formatter.capacity(), g.capacity);
}

// The lengths sit on both sides of multiples of 512, where an off-by-one in the growth would show.
// Length 0 checks that an empty message still yields one write and one end event.
INSTANTIATE_TEST_SUITE_P(Messages, FormatterGrowth,
                         testing::Values(Growth{0, 512}, Growth{511, 512}, Growth{512, 512}, Growth{513, 1024},
                                         Growth{600, 1024}, Growth{1024, 1024}, Growth{1025, 1536},
                                         Growth{5000, 5120}));

TEST(Messages, FormatsIntegersAndHonoursTheThreshold) {
    RecordingHandler handler;
    ZEKFormattingMessagesHandler formatter(&handler);
    formatter.Printf("YB62AD: resized integer workspace to %d\n", 3201);
    formatter.PrintfAtLevel(9999, "level %d\n", 9999);
    // The threshold is exclusive: level 9999 goes through, while level 10000 is dropped without
    // even an "E".
    formatter.PrintfAtLevel(10000, "level %d\n", 10000);
    const std::vector<std::string> expected = {"W:YB62AD: resized integer workspace to 3201\n", "E", "W:level 9999\n",
                                               "E"};
    EXPECT_EQ(handler.events, expected);

    ZEKFormattingMessagesHandler silent(nullptr);
    // The text is formatted even without a handler: 2000 characters round up to four blocks of
    // 512, hence the 2048 below.
    silent.Printf("%s", std::string(2000, 'x').c_str());  // no handler: nothing, no crash
    EXPECT_EQ(silent.capacity(), 2048);
}

// ---------------------------------------------------------------------------
// Relay: the package prints on unit 38 connected to a file; the relay sends
// the lines on and cleans up.

class Relay : public testing::Test {
protected:
    void SetUp() override {
        path_ = (fs::temp_directory_path() / ("zek_relay_test." + std::to_string(::getpid()))).string();
        for (int k = 0; k < 20; ++k) icntl_[k] = 0;
        icntl_[0] = icntl_[1] = kCapturedUnit;
    }
    // This runs after tests in which the relay has already closed the unit and deleted the file,
    // and after the one in which it did neither, so both steps are simply repeated here.
    void TearDown() override {
        yb62::close_output_unit(icntl_);
        std::remove(path_.c_str());
    }
    void connect() {
        // Starting at -9 means that the 0 checked below can only come from the call.
        int status = -9;
        yb62::open_output_unit(icntl_, path_.c_str(), static_cast<int>(path_.size()), &status);
        ASSERT_EQ(status, 0);
    }

    std::string path_;
    int32_t icntl_[20];
};

TEST_F(Relay, LinesArriveVerbatimInPiecesOfAtMost511) {
    connect();
    const std::string long_line = " " + std::string(1199, 'L');  // 1200 characters
    yb62::write_line(kCapturedUnit, " first line");
    // The percent signs must arrive unchanged. Passing the line as a printf format would consume
    // them, and %n would even write to memory.
    yb62::write_line(kCapturedUnit, " 100% done: %d %s %n %%");
    yb62::write_line(kCapturedUnit, long_line);
    yb62::write_line(kCapturedUnit, std::string(510, 'x'));  // 510 + newline = 511: one piece
    yb62::write_line(kCapturedUnit, std::string(511, 'y'));  // 511 + newline: two pieces
    yb62::write_line(kCapturedUnit, "");

    RecordingHandler handler;
    ZEKFormattingMessagesHandler formatter(&handler);
    relay_output(formatter, path_.c_str(), icntl_);

    // long_line and its newline make 1201 characters, split into 511 + 511 + 179. The 511 y's fill
    // one piece, so their newline travels alone; the last "\n" is the empty line.
    const std::vector<std::string> expected_writes = {
        " first line\n",
        " 100% done: %d %s %n %%\n",
        long_line.substr(0, 511),
        long_line.substr(511, 511),
        long_line.substr(1022) + "\n",
        std::string(510, 'x') + "\n",
        std::string(511, 'y'),
        "\n",
        "\n",
    };
    EXPECT_EQ(handler.writes, expected_writes);
    // Each piece is a message of its own, so nine pieces give 18 events with an "E" at every odd
    // index.
    ASSERT_EQ(handler.events.size(), 2 * expected_writes.size());
    for (std::size_t k = 0; k < expected_writes.size(); ++k) EXPECT_EQ(handler.events[2 * k + 1], "E") << k;

    EXPECT_FALSE(fs::exists(path_)) << "the file is deleted";
    EXPECT_FALSE(yb62::output_unit_connected(kCapturedUnit)) << "the unit is closed";
}

TEST_F(Relay, AnEmptyCaptureRelaysNothingButCleansUp) {
    connect();
    RecordingHandler handler;
    ZEKFormattingMessagesHandler formatter(&handler);
    relay_output(formatter, path_.c_str(), icntl_);
    EXPECT_TRUE(handler.events.empty());
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(yb62::output_unit_connected(kCapturedUnit));
}

TEST_F(Relay, AFileThatCannotBeReadSkipsTheRelay) {
    connect();
    yb62::write_line(kCapturedUnit, " kept");
    RecordingHandler handler;
    ZEKFormattingMessagesHandler formatter(&handler);
    // A missing file and a null path both end the relay before it closes or deletes anything, so
    // the unit and the captured line are left for TearDown to clear.
    relay_output(formatter, (path_ + ".missing").c_str(), icntl_);
    relay_output(formatter, nullptr, icntl_);
    EXPECT_TRUE(handler.events.empty());
    EXPECT_TRUE(yb62::output_unit_connected(kCapturedUnit)) << "the unit stays open";
    EXPECT_TRUE(fs::exists(path_));
}

}  // namespace
