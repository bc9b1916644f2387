// The capture file of the package's printing, seen through the plug-in.
//
// The file exists while the plug-in relays the package's lines, so the
// message handler looks at the temporary directory at that moment: one regular file
// named from "yb62out." with a random part, owner-only permissions, owned
// by this user, one link.  After every call the directory is empty again.
// Names differ between LA systems.  Whatever stands at the name before a
// call (a leftover of an interrupted call with other permissions, a hard
// link to another file, a symbolic link, a named pipe) is replaced: the
// call neither writes through it nor relays what it held, and the other
// file stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/reliability_host.h"

namespace zek::test {
namespace {

namespace fs = std::filesystem;
using yb62::test::Triplets;

// What the handler saw in the temporary directory while lines were relayed.
struct Observation {
    int entries = -1;
    std::string name;
    bool regular = false, symlink = false;
    unsigned mode = 0;
    bool owned = false;
    unsigned long links = 0;
};

class WatchingHandler : public ZEKMessageHandler {
public:
    explicit WatchingHandler(const fs::path& dir) : dir_(dir) {}
    void WriteMessage(const char* text) override {
        text_ += text;
        // The package's lines start with a blank; the plug-in's own
        // messages about a call come after the relay, when the file is gone.
        if (text[0] != ' ') return;
        Observation o;
        o.entries = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            ++o.entries;
            o.name = e.path().filename().string();
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) == 0) {
                o.regular = S_ISREG(st.st_mode);
                o.symlink = S_ISLNK(st.st_mode);
                o.mode = st.st_mode & 07777;
                o.owned = st.st_uid == ::geteuid();
                o.links = st.st_nlink;
            }
        }
        seen.push_back(o);
    }
    void EndMessage() override {}
    const std::string& text() const { return text_; }
    void clear() {
        text_.clear();
        seen.clear();
    }
    std::vector<Observation> seen;

private:
    fs::path dir_;
    std::string text_;
};

// A 3 x 3 matrix with a duplicate entry: the package warns about it, so
// there are lines to relay at PrintLevel 2.
Triplets matrix_with_duplicate() {
    Triplets t;
    t.rows = t.cols = 3;
    t.row = {1, 2, 3, 1, 2};
    t.col = {1, 2, 3, 3, 2};
    t.value = {4.0, 5.0, 6.0, 1.0, 0.5};
    return t;
}

// The same without the duplicate: the analysis succeeds, and the listings
// of PrintLevel 3 give lines to relay for every call.
Triplets matrix_without_duplicate() {
    Triplets t = matrix_with_duplicate();
    t.row.pop_back(), t.col.pop_back(), t.value.pop_back();
    return t;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TemporaryFiles : public testing::Test {
protected:
    TemporaryFiles() : tmp_("capture"), handler_(tmp_.path()) {}
    void SetUp() override {
        ASSERT_TRUE(h_.open());
        h_.set("PrintLevel", 3);
        h_.set("MaxIterRefinements", 1);
    }
    void TearDown() override { h_.close(); }

    // Checks what the handler saw during the relay of one call and returns
    // the capture file's name.
    std::string check_relay(const char* call) {
        EXPECT_FALSE(handler_.seen.empty()) << call << ": nothing relayed";
        std::string name;
        for (const Observation& o : handler_.seen) {
            EXPECT_EQ(o.entries, 1) << call;
            EXPECT_EQ(o.name.rfind("yb62out.", 0), 0u) << call << ": " << o.name;
            EXPECT_TRUE(o.regular && !o.symlink) << call << ": " << o.name;
            EXPECT_EQ(o.mode, 0600u) << call << ": " << o.name;
            EXPECT_TRUE(o.owned) << call;
            EXPECT_EQ(o.links, 1u) << call;
            if (name.empty()) name = o.name;
            EXPECT_EQ(o.name, name) << call << ": the name changed during one call";
            if (HasFailure()) break;  // one report per call is enough
        }
        return name;
    }

    PrivateTmpdir tmp_;
    WatchingHandler handler_;
    Host h_;
};

TEST_F(TemporaryFiles, PrivateWhileRelayedAndRemovedAfterEveryCall) {
    const Triplets a = matrix_without_duplicate();
    ASSERT_EQ(h_.create(a, &handler_), 0);
    EXPECT_EQ(tmp_.entries(), 0) << "CreateLASystem made a file";
    std::string name;
    for (int round = 0; round < 3; ++round) {
        handler_.clear();
        EXPECT_EQ(h_.system->Factorize(a.value.data()), 0);
        const std::string seen = check_relay("Factorize");
        if (round == 0) name = seen;
        EXPECT_EQ(seen, name) << "one LA system keeps one name";
        EXPECT_EQ(tmp_.entries(), 0) << "file left after Factorize";

        handler_.clear();
        std::vector<double> b = {1.0, 2.0, 3.0}, x(3);
        ASSERT_EQ(h_.system->SetRightHandSide(b.data()), 0);
        h_.system->Solve(x.data());
        check_relay("Solve");
        EXPECT_EQ(tmp_.entries(), 0) << "file left after Solve";
    }
    // The random part is not short.
    EXPECT_GE(name.size(), std::string("yb62out.").size() + 6) << name;
    h_.release_system();
    EXPECT_EQ(tmp_.entries(), 0);
}

TEST_F(TemporaryFiles, NamesDifferBetweenSystems) {
    const Triplets a = matrix_with_duplicate();
    std::set<std::string> names;
    std::set<char> characters;
    const int systems = 24;
    for (int s = 0; s < systems; ++s) {
        ASSERT_EQ(h_.create(a, &handler_), 0);
        handler_.clear();
        h_.system->Factorize(a.value.data());
        const std::string name = check_relay("Factorize");
        names.insert(name);
        for (std::size_t k = std::string("yb62out.").size(); k < name.size(); ++k) characters.insert(name[k]);
        h_.release_system();
    }
    EXPECT_EQ(names.size(), std::size_t(systems));
    // A counter or a process number would use a handful of digits only.
    EXPECT_GT(characters.size(), 20u);
}

// What may stand at the capture file's name before a call.
enum class Planted { stale_file, hard_link, symbolic_link, dangling_link, named_pipe };

class PlantedAtTheName : public TemporaryFiles, public testing::WithParamInterface<Planted> {};

TEST_P(PlantedAtTheName, IsReplacedSafely) {
    const Triplets a = matrix_with_duplicate();
    ASSERT_EQ(h_.create(a, &handler_), 0);
    handler_.clear();
    h_.system->Factorize(a.value.data());
    const std::string name = check_relay("first Factorize");
    ASSERT_FALSE(name.empty());
    const fs::path at = tmp_.path() / name;

    // Another file of this user, beside the temporary directory.
    struct Beside {
        fs::path path;
        ~Beside() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } other{tmp_.path().string() + ".victim"};
    fs::remove_all(other.path);
    fs::create_directories(other.path);
    const fs::path victim = other.path / "victim.txt";
    const std::string secret = "SECRET CONTENT OF ANOTHER FILE\n";
    {
        std::ofstream out(victim);
        out << secret;
    }
    ::chmod(victim.c_str(), 0644);

    switch (GetParam()) {
        case Planted::stale_file: {
            std::ofstream out(at);
            out << "STALE LINE FROM AN INTERRUPTED CALL\n";
            out.close();
            ::chmod(at.c_str(), 0666);
            break;
        }
        case Planted::hard_link: ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0); break;
        case Planted::symbolic_link: ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); break;
        case Planted::dangling_link:
            ASSERT_EQ(::symlink((other.path / "created-through-link").c_str(), at.c_str()), 0);
            break;
        case Planted::named_pipe: ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); break;
    }

    handler_.clear();
    h_.system->Factorize(a.value.data());
    check_relay("Factorize after planting");
    EXPECT_EQ(handler_.text().find("STALE"), std::string::npos) << "a leftover line was relayed";
    EXPECT_EQ(handler_.text().find("SECRET"), std::string::npos) << "another file's content was relayed";
    EXPECT_NE(handler_.text().find("duplicate"), std::string::npos) << "the call's own lines were not relayed";
    EXPECT_EQ(tmp_.entries(), 0) << "something stayed at the name";
    // The other file is untouched.
    EXPECT_EQ(read_file(victim), secret);
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(other.path / "created-through-link")) << "a file was created through the link";
}

std::string planted_name(const testing::TestParamInfo<Planted>& info) {
    static const char* const kNames[] = {"StaleFile", "HardLink", "SymbolicLink", "DanglingLink", "NamedPipe"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedAtTheName,
                         testing::Values(Planted::stale_file, Planted::hard_link, Planted::symbolic_link,
                                         Planted::dangling_link, Planted::named_pipe),
                         planted_name);

}  // namespace
}  // namespace zek::test

namespace zek::test {
namespace {

// TMPDIR naming no usable folder: the package's messages still reach the
// handler, through a private file elsewhere that is gone after the call.
enum class BadTmpdir { missing, regular_file, relative };

class UnusableTmpdir : public testing::TestWithParam<BadTmpdir> {};

TEST_P(UnusableTmpdir, MessagesStillReachTheHandler) {
    PrivateTmpdir tmp("badtmp");
    const fs::path runtime = tmp.path() / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = old_runtime != nullptr ? old_runtime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    switch (GetParam()) {
        case BadTmpdir::missing: ::setenv("TMPDIR", (tmp.path() / "gone").c_str(), 1); break;
        case BadTmpdir::regular_file: {
            std::ofstream((tmp.path() / "plain").string()) << "not a folder\n";
            ::setenv("TMPDIR", (tmp.path() / "plain").c_str(), 1);
            break;
        }
        case BadTmpdir::relative: ::setenv("TMPDIR", "no/such/relative/folder", 1); break;
    }

    RecordingHandler handler;
    Host h;
    ASSERT_TRUE(h.open());
    h.set("PrintLevel", 2);
    const Triplets a = matrix_with_duplicate();
    ASSERT_EQ(h.create(a, &handler), 0);
    for (int round = 0; round < 2; ++round) {
        handler.clear();
        EXPECT_EQ(h.system->Factorize(a.value.data()), 15);
        EXPECT_TRUE(handler.contains(" YB62AD: ")) << "the package's own warning was lost:\n" << handler.all();
        EXPECT_FALSE(handler.contains("cannot create a temporary file")) << handler.all();
        EXPECT_TRUE(fs::is_empty(runtime)) << "the private file stayed after the call";
    }
    h.close();
    EXPECT_TRUE(fs::is_empty(runtime));
    if (old_runtime != nullptr)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

std::string bad_tmpdir_name(const testing::TestParamInfo<BadTmpdir>& info) {
    static const char* const kNames[] = {"Missing", "RegularFile", "Relative"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableTmpdir,
                         testing::Values(BadTmpdir::missing, BadTmpdir::regular_file, BadTmpdir::relative),
                         bad_tmpdir_name);

}  // namespace
}  // namespace zek::test
