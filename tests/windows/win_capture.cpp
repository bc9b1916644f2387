// The capture file of the package's printing on Windows, seen through the
// plug-in: while the plug-in relays the package's lines the temporary
// folder holds one file named from "yb62out.", owned by the user, whose
// access list allows the user alone; after every call the folder is empty.  A leftover or a hard link at the name is replaced, never written
// through or relayed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "support/matrices.h"
#include "win_host.h"

namespace zek::test {
namespace {

using yb62::test::Triplets;

struct Observation {
    std::vector<std::string> names;
    FileAccess access;
};

class WatchingHandler : public ZEKMessageHandler {
public:
    explicit WatchingHandler(const std::string& dir) : dir_(dir) {}
    void WriteMessage(const char* text) override {
        text_ += text;
        // The package's lines start with a blank; the plug-in's own
        // messages come after the relay, when the file is gone.
        if (text[0] != ' ') return;
        Observation o;
        o.names = files_in(dir_);
        if (o.names.size() == 1) o.access = file_access(dir_ + "\\" + o.names[0]);
        seen.push_back(o);
    }
    void EndMessage() override {}
    std::string text_;
    std::vector<Observation> seen;

private:
    std::string dir_;
};

// Three entries, one of them twice: the package prints a duplicate warning.
Triplets with_duplicate() {
    Triplets t;
    t.rows = t.cols = 2;
    t.row = {1, 2, 1, 2};
    t.col = {1, 2, 1, 1};
    t.value = {2.0, 3.0, 1.0, 1.0};
    return t;
}

class Capture : public testing::Test {
protected:
    void SetUp() override {
        factory = new_factory();
        ASSERT_NE(factory, nullptr);
        options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
        ASSERT_EQ(options->SetOptionValue("PrintLevel", ZEK_OPTION_INTEGER, int_value(2)), 0);
    }
    void TearDown() override {
        if (options != nullptr) options->Release();
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
    }
    ZEKNumericLASystem* create(const Triplets& a, ZEKMessageHandler* handler) {
        ZEKNumericLASystem* system = nullptr;
        EXPECT_EQ(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                          handler, &system),
                  0);
        return system;
    }
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = nullptr;
};

TEST_F(Capture, PrivateWhileRelayedAndGoneAfterEveryCall) {
    PrivateTemp tmp("private");
    WatchingHandler handler(tmp.dir());
    const Triplets a = with_duplicate();
    ZEKNumericLASystem* system = create(a, &handler);
    ASSERT_NE(system, nullptr);
    for (int call = 0; call < 3; ++call) {
        handler.seen.clear();
        EXPECT_EQ(system->Factorize(a.value.data()), 15);
        ASSERT_FALSE(handler.seen.empty()) << handler.text_;
        for (const Observation& o : handler.seen) {
            ASSERT_EQ(o.names.size(), 1u) << "the capture file alone is in the folder";
            EXPECT_EQ(o.names[0].rfind("yb62out.", 0), 0u) << o.names[0];
            EXPECT_TRUE(o.access.read);
            EXPECT_TRUE(o.access.owner_is_user);
            EXPECT_GE(o.access.entries, 1);
            EXPECT_EQ(o.access.entries_for_others, 0) << "access for the user alone";
        }
        EXPECT_TRUE(tmp.entries().empty()) << "after call " << call;
    }
    EXPECT_EQ(system->Release(), 0);
    EXPECT_TRUE(tmp.entries().empty());

    // The check tells a private file from an ordinary one, which allows
    // others to read it.
    const std::string ordinary = tmp.dir() + "\\ordinary.txt";
    ASSERT_TRUE(write_file(ordinary, "text\n"));
    EXPECT_GT(file_access(ordinary).entries_for_others, 0);
}

TEST_F(Capture, NamesDifferBetweenLASystems) {
    PrivateTemp tmp("names");
    WatchingHandler first(tmp.dir()), second(tmp.dir());
    const Triplets a = with_duplicate();
    // Each system holds its name from its creation: the second is created
    // once the first one's call has given its file back.
    ZEKNumericLASystem* one = create(a, &first);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Factorize(a.value.data()), 15);
    ZEKNumericLASystem* two = create(a, &second);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Factorize(a.value.data()), 15);
    ASSERT_FALSE(first.seen.empty());
    ASSERT_FALSE(second.seen.empty());
    ASSERT_EQ(first.seen[0].names.size(), 1u);
    ASSERT_EQ(second.seen[0].names.size(), 1u);
    EXPECT_NE(first.seen[0].names[0], second.seen[0].names[0]);
    one->Release();
    two->Release();
}

TEST_F(Capture, ALeftoverOrAHardLinkAtTheNameIsReplaced) {
    // The victim's folder holds the temporary folder of the test.
    PrivateTemp elsewhere("victim");
    PrivateTemp tmp("planted");
    WatchingHandler handler(tmp.dir());
    const Triplets a = with_duplicate();
    ZEKNumericLASystem* system = create(a, &handler);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Factorize(a.value.data()), 15);
    ASSERT_FALSE(handler.seen.empty());
    ASSERT_EQ(handler.seen[0].names.size(), 1u);
    const std::string name = tmp.dir() + "\\" + handler.seen[0].names[0];

    // A leftover with readable text.
    ASSERT_TRUE(write_file(name, "PLANTED leftover line\n"));
    handler.text_.clear();
    handler.seen.clear();
    EXPECT_EQ(system->Factorize(a.value.data()), 15);
    EXPECT_EQ(handler.text_.find("PLANTED"), std::string::npos) << handler.text_;
    ASSERT_FALSE(handler.seen.empty());
    EXPECT_EQ(handler.seen[0].access.entries_for_others, 0);
    EXPECT_TRUE(tmp.entries().empty());

    // A hard link to a file in another folder.
    const std::string victim = elsewhere.dir() + "\\victim.txt";
    ASSERT_TRUE(write_file(victim, "VICTIM text\n"));
    ASSERT_TRUE(CreateHardLinkA(name.c_str(), victim.c_str(), nullptr)) << GetLastError();
    handler.text_.clear();
    EXPECT_EQ(system->Factorize(a.value.data()), 15);
    EXPECT_EQ(handler.text_.find("VICTIM"), std::string::npos) << handler.text_;
    EXPECT_EQ(read_file(victim), "VICTIM text\n") << "not written through";
    EXPECT_TRUE(tmp.entries().empty());
    EXPECT_EQ(system->Release(), 0);
}

}  // namespace
}  // namespace zek::test
