// The shared grow-and-retry loop against a scripted routine: which array
// grows for which status, from which INFO entry, in which order, when the
// loop stops, and when the restore step runs.
#include "callers/grow_and_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yb62::callers {
namespace {

// A routine that returns the scripted INFO(1) values one per call and
// reports needs 100 + call in every need entry.
struct Script {
    std::vector<int32_t> statuses;
    int32_t info[40] = {};
    int calls = 0;
    std::string log;  // "c" call, "i<need>" / "v<need>" growth, "r" restore

    int32_t call() {
        info[0] = statuses[static_cast<std::size_t>(calls)];
        for (int k = 18; k < 23; ++k) info[k] = 100 * (k + 1) + calls;
        ++calls;
        log += "c";
        return info[0];
    }
};

struct Case {
    const char* name;
    std::vector<int32_t> statuses;
    NeedSlots slots;
    int max_calls;
    int refuse_after;  // growth steps allowed before `grow` says no (-1: never)
    const char* log;
    int32_t status;
    bool stopped;
};

TEST(GrowAndRetry, GrowsWhatTheStatusNamesFromTheRoutinesNeedEntries) {
    const Case cases[] = {
        {"no shortage", {0}, kAnalysisNeeds, 0, -1, "c", 0, false},
        {"a warning is no shortage", {6}, kAnalysisNeeds, 0, -1, "c", 6, false},
        {"an error is no shortage", {-7}, kRefactorNeeds, 0, -1, "c", -7, false},
        {"-3 grows INDEX by INFO(19)", {-3, 0}, kAnalysisNeeds, 0, -1, "ci1900rc", 0, false},
        {"-4 grows VALUE by INFO(21)", {-4, 0}, kAnalysisNeeds, 0, -1, "cv2100rc", 0, false},
        {"-5 grows INDEX then VALUE", {-5, 0}, kAnalysisNeeds, 0, -1, "ci1900v2100rc", 0, false},
        {"YB62BD's needs are INFO(22), INFO(23)", {-5, -3, 0}, kRefactorNeeds, 0, -1, "ci2200v2300rci2201rc", 0, false},
        {"the call limit ends the loop without growing", {-3, -4, -5}, kAnalysisNeeds, 2, -1, "ci1900rc", -4, false},
        {"a refused growth ends it, nothing restored", {-4, -3}, kAnalysisNeeds, 0, 1, "cv2100rc", -3, true},
        {"a refusal stops before VALUE", {-5}, kAnalysisNeeds, 0, 0, "c", -5, true},
    };
    for (const Case& c : cases) {
        Script s;
        s.statuses = c.statuses;
        int allowed = c.refuse_after;
        const RetryResult r = grow_and_retry(
            s.info, c.slots, c.max_calls, [&] { return s.call(); },
            [&](const Shortage& shortage) {
                return grow_each(shortage, [&](Array array, int32_t need) {
                    if (allowed == 0) return false;
                    if (allowed > 0) --allowed;
                    s.log += (array == Array::index ? "i" : "v") + std::to_string(need);
                    return true;
                });
            },
            [&] { s.log += "r"; });
        EXPECT_EQ(s.log, c.log) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.stopped, c.stopped) << c.name;
        EXPECT_EQ(r.calls, s.calls) << c.name;
    }
}

// The plug-in's two rules: the analysis path names every enlargement, the
// refactorization path only one that was the sole shortage.
TEST(GrowAndRetry, AnnouncementRules) {
    const int32_t info[40] = {-5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 20};
    const Shortage both = shortage_of(info, kAnalysisNeeds);
    ASSERT_TRUE(both.index && both.value);
    EXPECT_EQ(both.index_need, 10);
    EXPECT_EQ(both.value_need, 20);
    EXPECT_TRUE(announced(Announce::every, both, Array::index));
    EXPECT_TRUE(announced(Announce::every, both, Array::value));
    EXPECT_FALSE(announced(Announce::sole_shortage, both, Array::index));
    EXPECT_FALSE(announced(Announce::sole_shortage, both, Array::value));
    Shortage index_only = both;
    index_only.status = codes::kIndexShort;
    index_only.value = false;
    EXPECT_TRUE(announced(Announce::sole_shortage, index_only, Array::index));
    Shortage value_only = both;
    value_only.status = codes::kValueShort;
    value_only.index = false;
    EXPECT_TRUE(announced(Announce::sole_shortage, value_only, Array::value));
}

}  // namespace
}  // namespace yb62::callers
