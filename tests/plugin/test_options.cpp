// The option table through the framework's component interface, and the
// reading of options into the package controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/zek_services.h"
#include "plugin/param_table.h"
#include "plugin_host.h"
#include "sparse_lu/yb62.h"

namespace {

using namespace zek::test;

// Both pointers are interfaces of one factory object, and the options set through the second
// belong to that factory. A new factory is made for each test, so each one starts from the
// defaults.
class Options : public testing::Test {
protected:
    void SetUp() override {
        factory = new_factory();
        ASSERT_NE(factory, nullptr);
        options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
        ASSERT_NE(options, nullptr);
    }
    // options is a second reference to the factory and has to be released first, or the factory's
    // Release() could not return 0. The check also fails when a test forgets to give back a
    // reference to the factory.
    void TearDown() override {
        if (options != nullptr) options->Release();
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
    }
    // The current value of an option as text, for messages.
    int32_t int_option(const char* name) {
        int32_t kind = -1;
        ZEKOptionValue value{};
        EXPECT_EQ(options->GetOptionValue(name, &kind, &value), 0) << name;
        EXPECT_EQ(kind, ZEK_OPTION_INTEGER) << name;
        return value.i;
    }
    double real_option(const char* name) {
        int32_t kind = -1;
        ZEKOptionValue value{};
        EXPECT_EQ(options->GetOptionValue(name, &kind, &value), 0) << name;
        EXPECT_EQ(kind, ZEK_OPTION_REAL) << name;
        return value.d;
    }
    std::string text_option(const char* name) {
        int32_t kind = -1;
        ZEKOptionValue value{};
        EXPECT_EQ(options->GetOptionValue(name, &kind, &value), 0) << name;
        EXPECT_EQ(kind, ZEK_OPTION_TEXT) << name;
        // The string belongs to the caller, so it is copied before it is freed. The null test is
        // needed because building a std::string from a null pointer is undefined.
        std::string text = value.s != nullptr ? value.s : "(null)";
        ZEKServices::FreeString(value.s);
        return text;
    }

    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = nullptr;
};

TEST_F(Options, NamesComeInByteOrder) {
    // GetOptionNames takes no array length, so the caller must size the array from the count. The
    // ASSERT stops the test before a larger count could write past the 13 slots.
    ASSERT_EQ(options->GetOptionCount(), 13);
    std::vector<char*> names(13, nullptr);
    ASSERT_EQ(options->GetOptionNames(names.data()), 0);
    // The first differing byte decides: "FrontalAmalgamation" precedes "FullFactor" because 'r' <
    // 'u', and "PreferDiagonalPivots" precedes "PrintLevel" because 'e' < 'i'. This is not the
    // order of kOptionTable.
    const char* expected[13] = {"FrontalAmalgamation", "FullFactor",  "GrowthFactor",         "InitialFactor",
                                "MaxIterRefinements",  "PivotSearch", "PivotTolerance",       "PreferDiagonalPivots",
                                "PrintLevel",          "RePivot",     "ScaleMatrix",          "Triangularization",
                                "UseTranspose"};
    for (int k = 0; k < 13; ++k) {
        ASSERT_NE(names[k], nullptr);
        EXPECT_STREQ(names[k], expected[k]) << k;
        ZEKServices::FreeString(names[k]);
    }
    EXPECT_EQ(options->GetOptionNames(nullptr), ZEK_FAILURE);
}

// Bounds and defaults are held as double for both numeric kinds; an int32_t converts to double
// exactly, so the integer comparisons lose nothing. Text rows leave the numbers at 0, and these
// are not compared.
struct OptionRow {
    const char* name;
    const char* description;
    int32_t kind;
    double min, max, value;  // integer and real options
    const char* text;        // text options: the default
};

// The snapshot in SettingOptions walks this table too, so an option without a row here would not
// be watched for unwanted changes. A new option needs a row here as well as a place in the name
// list and count above.
const OptionRow kOptionTable[] = {
    {"PrintLevel", "Level of detail to print", ZEK_OPTION_INTEGER, 0, 5, 0, nullptr},
    {"ScaleMatrix", "Scale matrix using WT83", ZEK_OPTION_TEXT, 0, 0, 0, "No"},
    {"UseTranspose", "Use matrix transpose for factorization", ZEK_OPTION_TEXT, 0, 0, 0, "No"},
    {"Triangularization", "Preorder matrix to block upper triangular form", ZEK_OPTION_TEXT, 0, 0, 0, "Yes"},
    {"PivotSearch", "Maximum number of columns during a pivot search", ZEK_OPTION_INTEGER, 1, 10000000, 4,
     nullptr},
    {"PreferDiagonalPivots", "Prefer on-diagonal pivots for roughly symmetric matrices", ZEK_OPTION_TEXT, 0, 0, 0,
     "No"},
    {"FullFactor", "Block size for numerical factorization of dense blocks", ZEK_OPTION_INTEGER, 1, 1000, 32,
     nullptr},
    {"MaxIterRefinements", "Maximum number of steps of iterative refinement", ZEK_OPTION_INTEGER, 0, 20, 0,
     nullptr},
    {"PivotTolerance", "Tolerance for partial pivoting test", ZEK_OPTION_REAL, 0.0, 1.0, 0.1, nullptr},
    {"FrontalAmalgamation", "Control how much frontal matrix can grow due to amalgamation", ZEK_OPTION_REAL, 1.0,
     3.0, 2.0, nullptr},
    {"InitialFactor", "Amount of workspace at start as multiple of nnz", ZEK_OPTION_REAL, 2.0, 100.0, 5.0,
     nullptr},
    {"GrowthFactor", "Amount to resize workspace as multiple of nnz", ZEK_OPTION_REAL, 0.0, 5.0, 1.0, nullptr},
    {"RePivot", "YB62 Re-pivoting frequency", ZEK_OPTION_INTEGER, 0, 10000, 0, nullptr},
};

TEST_F(Options, InfoGivesDescriptionsKindsBoundsAndDefaults) {
    for (const OptionRow& row : kOptionTable) {
        ZEKOptionInfo info{};
        ASSERT_EQ(options->GetOptionInfo(row.name, &info), 0) << row.name;
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.description, row.description) << row.name;
        EXPECT_EQ(info.kind, row.kind) << row.name;
        // The kind decides which part of info is compared and what has to be freed. A numeric
        // option hands out two strings, name and description; a text option adds its value and the
        // allowed list, four in all.
        if (row.kind == ZEK_OPTION_INTEGER) {
            EXPECT_EQ(info.integer.min, row.min) << row.name;
            EXPECT_EQ(info.integer.max, row.max) << row.name;
            EXPECT_EQ(info.integer.value, row.value) << row.name;
        } else if (row.kind == ZEK_OPTION_REAL) {
            EXPECT_EQ(info.real.min, row.min) << row.name;
            EXPECT_EQ(info.real.max, row.max) << row.name;
            EXPECT_EQ(info.real.value, row.value) << row.name;
        } else {
            EXPECT_STREQ(info.text.value, row.text) << row.name;
            EXPECT_STREQ(info.text.allowed, "Yes;No;") << row.name;
            ZEKServices::FreeString(info.text.value);
            ZEKServices::FreeString(info.text.allowed);
        }
        ZEKServices::FreeString(info.name);
        ZEKServices::FreeString(info.description);
    }
    ZEKOptionInfo untouched{};
    // 99 is a marker: an unknown or null name must leave the structure as it was. "Pivottolerance"
    // differs from the real name only in the case of one letter, so the lookup is case-sensitive.
    untouched.kind = 99;
    EXPECT_EQ(options->GetOptionInfo("Pivottolerance", &untouched), ZEK_UNKNOWN_OPTION);
    EXPECT_EQ(options->GetOptionInfo(nullptr, &untouched), ZEK_UNKNOWN_OPTION);
    EXPECT_EQ(untouched.kind, 99);
    EXPECT_EQ(options->GetOptionInfo("PrintLevel", nullptr), ZEK_FAILURE);
}

struct SetCase {
    const char* name;
    int32_t kind;
    ZEKOptionValue value;
    int32_t expected;  // result of SetOptionValue
};

// Options already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingOptions : public Options, public testing::WithParamInterface<SetCase> {};

TEST_P(SettingOptions, AcceptsInBoundsValuesAndLeavesRefusedOnesUnchanged) {
    const SetCase& c = GetParam();
    // Remember every option's state before.
    auto snapshot = [this]() {
        // Builds text such as "PrintLevel=0;ScaleMatrix=No;" over all rows, so a refused call that
        // changes a different option is caught too. std::to_string prints six decimals, enough to
        // tell the refused reals from the defaults, for example 1.999999 from 5.000000.
        std::string state;
        for (const OptionRow& row : kOptionTable) {
            state += row.name;
            state += '=';
            if (row.kind == ZEK_OPTION_INTEGER)
                state += std::to_string(int_option(row.name));
            else if (row.kind == ZEK_OPTION_REAL)
                state += std::to_string(real_option(row.name));
            else
                state += text_option(row.name);
            state += ';';
        }
        return state;
    };
    const std::string before = snapshot();
    EXPECT_EQ(options->SetOptionValue(c.name, c.kind, c.value), c.expected);
    const std::string after = snapshot();
    if (c.expected != 0) {
        EXPECT_EQ(after, before) << "a refused value changes nothing";
        return;
    }
    int32_t kind = -1;
    ZEKOptionValue now{};
    ASSERT_EQ(options->GetOptionValue(c.name, &kind, &now), 0);
    if (kind == ZEK_OPTION_INTEGER) {
        EXPECT_EQ(now.i, c.value.i);
    } else if (kind == ZEK_OPTION_REAL) {
        EXPECT_EQ(now.d, c.value.d);
    } else {
        // An accepted "YES" is not rewritten as "Yes". The pointer comparison rules out handing
        // back the caller's own buffer, which the caller might change or free later.
        EXPECT_STREQ(now.s, c.value.s) << "kept as given";
        EXPECT_NE(now.s, c.value.s) << "a copy";
        ZEKServices::FreeString(now.s);
    }
}

// NaN compares false with both bounds, so a check that refuses only values below min or above max
// would let it through. The case below requires a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bounds are inclusive: PivotTolerance takes 0.0 and 1.0, and PrintLevel takes 5 but not 6 or -1.
// The name is checked before the kind, since "Nonexistent" with kind 7 answers ZEK_UNKNOWN_OPTION
// rather than ZEK_OPTION_WRONG_KIND. Names must match exactly, down to case and a trailing space,
// whereas text values ignore case: "YES" and "no" pass, while "Maybe", an empty text and null do
// not.
INSTANTIATE_TEST_SUITE_P(
    Options, SettingOptions,
    testing::Values(
        SetCase{"PivotTolerance", ZEK_OPTION_REAL, real_value(0.0), 0},
        SetCase{"PivotTolerance", ZEK_OPTION_REAL, real_value(1.0), 0},
        SetCase{"PivotTolerance", ZEK_OPTION_REAL, real_value(1.0000001), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"PivotTolerance", ZEK_OPTION_REAL, real_value(-1e-300), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"PivotTolerance", ZEK_OPTION_REAL, real_value(kNaN), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"GrowthFactor", ZEK_OPTION_REAL, real_value(std::numeric_limits<double>::infinity()),
                ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"InitialFactor", ZEK_OPTION_REAL, real_value(2.0), 0},
        SetCase{"InitialFactor", ZEK_OPTION_REAL, real_value(1.999999), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"PrintLevel", ZEK_OPTION_INTEGER, int_value(5), 0},
        SetCase{"PrintLevel", ZEK_OPTION_INTEGER, int_value(6), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"PrintLevel", ZEK_OPTION_INTEGER, int_value(-1), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"PivotSearch", ZEK_OPTION_INTEGER, int_value(10000000), 0},
        SetCase{"PivotSearch", ZEK_OPTION_INTEGER, int_value(0), ZEK_OPTION_OUT_OF_RANGE},
        SetCase{"RePivot", ZEK_OPTION_INTEGER, int_value(10001), ZEK_OPTION_OUT_OF_RANGE},
        // A kind other than the option's own is refused before the cell is
        // read (an integer read as a text pointer crashed, a real 3.0 read as
        // an integer stored 0, an integer 1 read as a real 4.9e-324).
        SetCase{"FullFactor", ZEK_OPTION_REAL, int_value(64), ZEK_OPTION_WRONG_KIND},
        SetCase{"ScaleMatrix", ZEK_OPTION_INTEGER, int_value(1), ZEK_OPTION_WRONG_KIND},
        SetCase{"UseTranspose", ZEK_OPTION_REAL, real_value(1.0), ZEK_OPTION_WRONG_KIND},
        SetCase{"PrintLevel", ZEK_OPTION_REAL, real_value(3.0), ZEK_OPTION_WRONG_KIND},
        SetCase{"PrintLevel", ZEK_OPTION_TEXT, text_value("3"), ZEK_OPTION_WRONG_KIND},
        SetCase{"PivotTolerance", ZEK_OPTION_INTEGER, int_value(1), ZEK_OPTION_WRONG_KIND},
        SetCase{"PivotTolerance", 7, real_value(0.5), ZEK_OPTION_WRONG_KIND},
        SetCase{"RePivot", -1, int_value(2), ZEK_OPTION_WRONG_KIND},
        SetCase{"Nonexistent", 7, int_value(2), ZEK_UNKNOWN_OPTION},
        SetCase{"printlevel", ZEK_OPTION_INTEGER, int_value(1), ZEK_UNKNOWN_OPTION},
        SetCase{"PrintLevel ", ZEK_OPTION_INTEGER, int_value(1), ZEK_UNKNOWN_OPTION},
        SetCase{"", ZEK_OPTION_INTEGER, int_value(1), ZEK_UNKNOWN_OPTION},
        SetCase{nullptr, ZEK_OPTION_INTEGER, int_value(1), ZEK_UNKNOWN_OPTION},
        SetCase{"ScaleMatrix", ZEK_OPTION_TEXT, text_value("Yes"), 0},
        SetCase{"ScaleMatrix", ZEK_OPTION_TEXT, text_value("YES"), 0},
        SetCase{"Triangularization", ZEK_OPTION_TEXT, text_value("no"), 0},
        SetCase{"UseTranspose", ZEK_OPTION_TEXT, text_value("Maybe"), ZEKServices::kInvalidStringOption},
        SetCase{"UseTranspose", ZEK_OPTION_TEXT, text_value(""), ZEKServices::kInvalidStringOption},
        SetCase{"UseTranspose", ZEK_OPTION_TEXT, text_value(nullptr), ZEKServices::kInvalidStringOption}));

TEST_F(Options, ValuesHandedOutAreCopiesAndTablesAreSeparate) {
    int32_t kind = -1;
    ZEKOptionValue first{}, second{};
    ASSERT_EQ(options->GetOptionValue("Triangularization", &kind, &first), 0);
    ASSERT_EQ(options->GetOptionValue("Triangularization", &kind, &second), 0);
    EXPECT_NE(first.s, second.s);
    EXPECT_STREQ(first.s, "Yes");
    ZEKServices::FreeString(first.s);
    ZEKServices::FreeString(second.s);
    EXPECT_EQ(options->GetOptionValue("Nonexistent", &kind, &first), ZEK_UNKNOWN_OPTION);
    // Both outputs may be null; the call then only confirms that the option exists.
    EXPECT_EQ(options->GetOptionValue("PrintLevel", nullptr, nullptr), 0);

    // An LA system's own table starts at the defaults and is its own.
    const int32_t rows[1] = {1}, cols[1] = {1};
    RecordingHandler handler;
    // The factory is set to 4 before the system is created, so the 0 read from the system below
    // shows that nothing was inherited. Setting 2 on the system must in turn leave the factory at
    // 4.
    ASSERT_EQ(options->SetOptionValue("PrintLevel", ZEK_OPTION_INTEGER, int_value(4)), 0);
    ZEKNumericLASystem* system = nullptr;
    ASSERT_EQ(factory->CreateLASystem(1, 0, 1, rows, cols, &handler, &system), 0);
    auto* own = query<ZEKNumericSolverComponent>(system, IID_ZEKNumericSolverComponent);
    ZEKOptionValue value{};
    ASSERT_EQ(own->GetOptionValue("PrintLevel", &kind, &value), 0);
    EXPECT_EQ(value.i, 0);
    ASSERT_EQ(own->SetOptionValue("PrintLevel", ZEK_OPTION_INTEGER, int_value(2)), 0);
    EXPECT_EQ(int_option("PrintLevel"), 4);
    // own is another reference to the system, so it goes first; otherwise system->Release() could
    // not return 0.
    own->Release();
    EXPECT_EQ(system->Release(), 0);
}

// ---------------------------------------------------------------------------
// Reading the options into the package controls, with the plug-in's factory
// as the source (the function the LA systems run at creation and at every
// factorization).

struct Controls {
    int32_t keep[20];
    double cntl[10];
    int32_t icntl[20];
    // None of the controls expected below is -77, so an entry still holding it after read_options
    // was not written.
    Controls() {
        for (int k = 0; k < 20; ++k) keep[k] = icntl[k] = -77;
        for (double& c : cntl) c = -77.0;
    }
};

TEST_F(Options, DefaultsGiveTheDocumentedControls) {
    Controls c;
    // read_options does write into keep, setting keep[6] to 64 and keep[7] to 1, but it must leave
    // these two entries alone. 11 and 55 are arbitrary marks for checking that.
    c.keep[0] = 11, c.keep[4] = 55;  // factor positions survive
    OptionCache cache;
    read_options(options, cache, c.keep, c.cntl, c.icntl);
    // ICNTL: units 38, PrintLevel 0, BTF on, PivotSearch 4, no diagonal
    // preference, FullFactor 32 (not the package default 16), no refinement.
    const int32_t expected[20] = {38, 38, 0, 1, 4, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(c.icntl[k], expected[k]) << "ICNTL(" << k + 1 << ")";
    EXPECT_EQ(c.cntl[0], 0.1);
    EXPECT_EQ(c.cntl[1], 2.0);
    // 2 to the power -52 is the gap between 1.0 and the next larger double, and ldexp gives it
    // exactly. None of the 13 options changes this entry, so the next test expects the same value.
    EXPECT_EQ(c.cntl[2], std::ldexp(1.0, -52));
    for (int k = 3; k < 10; ++k) EXPECT_EQ(c.cntl[k], 0.0);
    EXPECT_EQ(c.keep[0], 11);
    EXPECT_EQ(c.keep[4], 55);
    EXPECT_EQ(c.keep[6], 64);
    EXPECT_EQ(c.keep[7], 1);
    EXPECT_FALSE(cache.ScaleMatrix);
    EXPECT_TRUE(cache.Triangularization);
    EXPECT_EQ(cache.InitialFactor, 5.0);
    EXPECT_EQ(cache.GrowthFactor, 1.0);
    EXPECT_EQ(cache.RePivot, 0);
}

TEST_F(Options, EveryOptionReachesItsControl) {
    // The literal kinds 0, 1 and 2 are integer, real and text. Each value set here differs from
    // the option's default, so a control that does not follow its option cannot pass by keeping
    // the default.
    ASSERT_EQ(options->SetOptionValue("PrintLevel", 0, int_value(3)), 0);
    ASSERT_EQ(options->SetOptionValue("Triangularization", 2, text_value("NO")), 0);
    ASSERT_EQ(options->SetOptionValue("PivotSearch", 0, int_value(7)), 0);
    ASSERT_EQ(options->SetOptionValue("PreferDiagonalPivots", 2, text_value("yes")), 0);
    ASSERT_EQ(options->SetOptionValue("FullFactor", 0, int_value(8)), 0);
    ASSERT_EQ(options->SetOptionValue("MaxIterRefinements", 0, int_value(5)), 0);
    ASSERT_EQ(options->SetOptionValue("PivotTolerance", 1, real_value(0.25)), 0);
    ASSERT_EQ(options->SetOptionValue("FrontalAmalgamation", 1, real_value(1.5)), 0);
    ASSERT_EQ(options->SetOptionValue("ScaleMatrix", 2, text_value("YES")), 0);
    ASSERT_EQ(options->SetOptionValue("UseTranspose", 2, text_value("Yes")), 0);
    ASSERT_EQ(options->SetOptionValue("InitialFactor", 1, real_value(2.5)), 0);
    ASSERT_EQ(options->SetOptionValue("GrowthFactor", 1, real_value(0.0)), 0);
    ASSERT_EQ(options->SetOptionValue("RePivot", 0, int_value(2)), 0);

    Controls c;
    OptionCache cache;
    read_options(options, cache, c.keep, c.cntl, c.icntl);
    // Indexes 2 to 7 hold PrintLevel 3, Triangularization "NO" as 0, PivotSearch 7,
    // PreferDiagonalPivots "yes" as 1, FullFactor 8 and MaxIterRefinements 5.
    const int32_t expected[20] = {38, 38, 3, 0, 7, 1, 8, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(c.icntl[k], expected[k]) << "ICNTL(" << k + 1 << ")";
    EXPECT_EQ(c.cntl[0], 0.25);
    EXPECT_EQ(c.cntl[1], 1.5);
    EXPECT_EQ(c.cntl[2], std::ldexp(1.0, -52)) << "left at the default";
    EXPECT_TRUE(cache.ScaleMatrix) << "\"YES\" counts as set";
    EXPECT_TRUE(cache.UseTranspose);
    EXPECT_TRUE(cache.PreferDiagonalPivots);
    EXPECT_FALSE(cache.Triangularization);
    EXPECT_EQ(cache.InitialFactor, 2.5);
    // 0.0 is the lower bound of GrowthFactor, so zero has to count as a setting and not fall back
    // to the default 1.0.
    EXPECT_EQ(cache.GrowthFactor, 0.0);
    EXPECT_EQ(cache.RePivot, 2);
    EXPECT_EQ(cache.PrintLevel, 3);
    EXPECT_EQ(cache.MaxIterRefinements, 5);

    // Reading again after a change picks the change up.
    ASSERT_EQ(options->SetOptionValue("ScaleMatrix", 2, text_value("no")), 0);
    // The same cache is used again, so the true from the first reading must be overwritten with
    // false. Code that only switched flags on would leave it stale.
    read_options(options, cache, c.keep, c.cntl, c.icntl);
    EXPECT_FALSE(cache.ScaleMatrix);
}

}  // namespace
