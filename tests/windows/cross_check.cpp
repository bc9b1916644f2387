// Computing the shared figures: see cross_check.h.  Only portable code here:
// the plug-in is loaded through platform/dynamic_library.h, the matrices are
// read by the tests' own readers.
#include "cross_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "platform/dynamic_library.h"
#include "platform/zek_services.h"
#include "plugin/host_interfaces.h"
#include "sparse_lu/yb62.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace yb62::crosscheck {
namespace {

using test::Triplets;

// Collects the text the solver writes through the handler interface. take() swaps the text out and
// leaves it empty, so each recorded figure holds just the messages since the previous take.
class Recorder : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override { text_ += text; }
    // The marker keeps the message boundaries visible after all texts have been joined into one
    // string.
    void EndMessage() override { text_ += "<end>"; }
    std::string take() {
        std::string t;
        t.swap(text_);
        return t;
    }

private:
    std::string text_;
};

// Texts go on one line: escape the characters that would break it.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c == ' ') out += "\\s";
        else out += c;
    }
    return out.empty() ? "<none>" : out;
}

// Seventeen significant digits are enough to read back the same double, so writing a figure as
// text loses nothing. The longest finite result, such as -1.7976931348623157e+308, has 24
// characters and fits the buffer.
std::string real_text(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Gathers the figures in the order the flows produce them. The kind stored with each one is the
// word format() writes between key and values.
class Figures {
public:
    void exact(const std::string& key, std::vector<std::string> values) {
        list.push_back({key, Kind::exact, std::move(values)});
    }
    // Takes return codes and counts; int32_t and bool arguments widen to int64_t, so a true
    // condition is recorded as 1.
    void exact(const std::string& key, std::initializer_list<int64_t> values) {
        std::vector<std::string> texts;
        for (int64_t v : values) texts.push_back(std::to_string(v));
        exact(key, texts);
    }
    void message(const std::string& key, const std::string& text) { exact(key, {escaped(text)}); }
    void rounding(const std::string& key, double value) { list.push_back({key, Kind::rounding, {real_text(value)}}); }
    void solution(const std::string& key, const std::vector<double>& x) {
        Figure f{key, Kind::solution, {}};
        for (double v : x) f.values.push_back(real_text(v));
        list.push_back(std::move(f));
    }
    std::vector<Figure> list;
};

// New values on the same pattern: every entry scaled by its own factor.
Triplets perturbed(const Triplets& a) {
    // The factors run from 1.00 to 1.30 and repeat every seven entries: entry 3 is multiplied by
    // 1.15, entry 7 by 1.00 again. No factor is zero or negative, and row and col stay as they
    // are, so the result can be passed to a system created for the original matrix.
    Triplets b = a;
    for (std::size_t k = 0; k < b.value.size(); ++k) b.value[k] *= 1.0 + 0.05 * static_cast<double>(k % 7);
    return b;
}

// Owns the loaded library and the two interfaces obtained from it. The destructor body runs before
// the members are destroyed, so both Release calls are made while the library member still exists.
struct Plugin {
    zek::platform::DynamicLibrary library;
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = nullptr;

    // Each step needs the one before: library, entry point, factory, then the options interface. A
    // failure may leave factory set and options null, which the destructor allows for; set() may
    // be called only after this has returned true.
    bool open(const std::string& path) {
        if (!library.open(path)) return false;
        auto entry = reinterpret_cast<GetFactoryLASystemFunction>(library.symbol("GetFactoryLASystem"));
        if (entry == nullptr) return false;
        factory = entry();
        void* out = nullptr;
        if (factory == nullptr || factory->QueryInterface(IID_ZEKNumericSolverComponent, &out) != 0) return false;
        options = static_cast<ZEKNumericSolverComponent*>(out);
        return true;
    }
    ~Plugin() {
        if (options != nullptr) options->Release();
        if (factory != nullptr) factory->Release();
    }
    // The C++ type of the argument picks the overload and with it the option kind that is sent. A
    // real option therefore needs a literal such as 2.0; a plain 2 would go out as
    // ZEK_OPTION_INTEGER.
    int32_t set(const char* name, int32_t v) {
        ZEKOptionValue value{};
        value.i = v;
        return options->SetOptionValue(name, ZEK_OPTION_INTEGER, value);
    }
    int32_t set(const char* name, double v) {
        ZEKOptionValue value{};
        value.d = v;
        return options->SetOptionValue(name, ZEK_OPTION_REAL, value);
    }
    int32_t set(const char* name, const char* v) {
        ZEKOptionValue value{};
        value.s = const_cast<char*>(v);
        return options->SetOptionValue(name, ZEK_OPTION_TEXT, value);
    }
};

// One LA system on `a` (kept alive by the caller).
struct System {
    ZEKNumericLASystem* system = nullptr;
    ZEKNumericLASystemExtended* extended = nullptr;
    int32_t created = 0;

    // The index arrays are passed as pointers into a, and handler as a pointer too, so callers
    // declare both before the System and they are destroyed after it.
    System(Plugin& p, const Triplets& a, ZEKMessageHandler* handler) {
        created = p.factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                            handler, &system);
        void* out = nullptr;
        // The extended interface is asked for only when creation succeeded. After a failed create
        // it stays null, so callers look at created before they use the object further.
        if (created == 0 && system->QueryInterface(IID_ZEKNumericLASystemExtended, &out) == 0)
            extended = static_cast<ZEKNumericLASystemExtended*>(out);
    }
    ~System() {
        if (extended != nullptr) extended->Release();
        if (system != nullptr) system->Release();
    }
    std::vector<std::string> statistics() {
        // The start values differ from zero so that an output a call leaves untouched can be seen
        // in the figure: -1 for the four statistics, -2 for rank and flop count. Needs extended to
        // be non-null.
        int32_t s[4] = {-1, -1, -1, -1};
        int32_t rank = -2, flops = -2;
        const int32_t code = extended->GetStatistics(&s[0], &s[1], &s[2], &s[3]);
        const int32_t rank_code = extended->GetRank(&rank);
        const int32_t flop_code = extended->GetFlopCount(&flops);
        std::vector<std::string> out;
        for (int32_t v : {code, s[0], s[1], s[2], s[3], rank_code, rank, flop_code, flops})
            out.push_back(std::to_string(v));
        return out;
    }
};

// Factorize, then Solve and SolveTranspose of b = A.1 (A'.1).
void factorize_and_solve(Figures& out, const std::string& name, System& s, const Triplets& a, Recorder& handler) {
    // The values given to Factorize must be those of the same a used below for b and for the
    // backward error. One factorization serves both the plain and the transposed solve.
    out.exact(name + " factorize", {s.system->Factorize(a.value.data())});
    out.exact(name + " statistics", s.statistics());
    for (bool transposed : {false, true}) {
        const std::string which = transposed ? " transposed" : " solve";
        // Multiplying by a vector of ones makes ones the exact solution, so a good x can be
        // recognised at sight. For the transposed pass the product uses A', matching
        // SolveTranspose.
        const std::vector<double> b = gen::multiply(a, std::vector<double>(static_cast<std::size_t>(a.rows), 1.0),
                                                    transposed);
        // Starts at zero so that a solve which returns an error without writing x still gives
        // defined figures.
        std::vector<double> x(static_cast<std::size_t>(a.rows), 0.0);
        // The right-hand side is set anew in each pass, before the solve, because the two passes
        // have different b.
        s.system->SetRightHandSide(b.data());
        const int32_t code = transposed ? s.extended->SolveTranspose(x.data()) : s.system->Solve(x.data());
        out.exact(name + which + "_code", {code});
        out.rounding(name + which + "_backward_error", gen::backward_error(a, x, b, transposed));
        out.solution(name + which + "_x", x);
    }
    // Taken once after both solves, so the figure joins the messages of Factorize, Solve and
    // SolveTranspose. In the first call on a new system it also holds what creation wrote.
    out.message(name + " messages", handler.take());
}

void real_matrix_flows(Figures& out, Plugin& p) {
    for (const std::string& file : cross_check_matrices()) {
        const Triplets a = test::load_real_matrix(file);
        const Triplets b = perturbed(a);
        // Declared before the System, and so destroyed after it: the system holds a handler that
        // is still alive even during its own release.
        Recorder handler;
        // Two refactorizations, then RePivot runs out and the third new set
        // of values is analysed afresh; then ForceRePivot.
        p.set("RePivot", 2);
        System s(p, a, &handler);
        out.exact(file + " create", {s.created});
        if (s.created != 0) continue;
        // The values alternate a, b, a, b, a over the five calls, so each one factorizes other
        // values than the call before. All go through the same system, and their order matters
        // because the RePivot count runs down from call to call.
        factorize_and_solve(out, file + " first", s, a, handler);
        factorize_and_solve(out, file + " refactor1", s, b, handler);
        factorize_and_solve(out, file + " refactor2", s, a, handler);
        factorize_and_solve(out, file + " repivot", s, b, handler);
        out.exact(file + " force", {s.extended->ForceRePivot()});
        factorize_and_solve(out, file + " forced", s, a, handler);
        p.set("RePivot", 0);
    }
    // Option variants on one matrix.
    const std::string file = cross_check_matrices().front();
    const Triplets a = test::load_real_matrix(file);
    struct Variant {
        const char* name;
        const char* option;
        const char* value;
    };
    // Each variant switches one option, creates a new system and solves with the first matrix of
    // the list. The options belong to the shared plug-in object, so each is switched back before
    // the next variant to keep the effects apart.
    for (const Variant& v : {Variant{"scaled", "ScaleMatrix", "Yes"}, Variant{"transpose", "UseTranspose", "Yes"},
                             Variant{"nobtf", "Triangularization", "No"}}) {
        p.set(v.option, v.value);
        Recorder handler;
        System s(p, a, &handler);
        factorize_and_solve(out, file + " " + v.name, s, a, handler);
        p.set(v.option, "No");
    }
    // The loop ends every variant by setting its option to No. For nobtf that leaves
    // Triangularization off, so it is turned on again here for the flows that follow.
    p.set("Triangularization", "Yes");
}

// Builds an n by n matrix from (row, column, value) entries with indices starting at 1. Nothing is
// checked, sorted or merged, so out-of-range and repeated entries reach the solver just as
// written.
Triplets small(int n, std::initializer_list<std::tuple<int, int, double>> entries) {
    Triplets t;
    t.rows = t.cols = n;
    for (const auto& [i, j, v] : entries) {
        t.row.push_back(i);
        t.col.push_back(j);
        t.value.push_back(v);
    }
    return t;
}

void bad_input(Figures& out, Plugin& p) {
    p.set("PrintLevel", 2);
    struct Case {
        const char* name;
        Triplets a;
    };
    const double nan = std::nan("");
    // In singular, rows 1 and 2 are equal; in structurally_singular, column 2 has no entry at all.
    // The duplicates case gives position (1,1) twice, 2.0 and 1.0, which sum to 3.0. In overflow,
    // using 1e-300 as pivot would need the ratio 1e600, beyond the double range, and in
    // infinite_sum adding the two entries gives NaN.
    const std::vector<Case> cases = {
        {"order_zero", small(0, {{1, 1, 1.0}})},
        {"out_of_range", small(2, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 1, 1.0}, {0, 2, 1.0}})},
        {"duplicates", small(2, {{1, 1, 2.0}, {2, 2, 3.0}, {1, 1, 1.0}})},
        {"singular", small(3, {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}})},
        {"structurally_singular", small(3, {{1, 1, 1.0}, {2, 1, 1.0}, {3, 3, 1.0}})},
        {"nan_value", small(2, {{1, 1, nan}, {2, 1, 1.0}, {1, 2, 1.0}, {2, 2, 1.0}})},
        {"overflow", small(2, {{1, 1, 1e-300}, {2, 1, 1e300}, {1, 2, 1e300}, {2, 2, 1.0}})},
        {"infinite_sum", small(1, {{1, 1, HUGE_VAL}, {1, 1, -HUGE_VAL}})},
    };
    for (const Case& c : cases) {
        Recorder handler;
        System s(p, c.a, &handler);
        out.exact(std::string("bad ") + c.name + " create", {s.created});
        if (s.created != 0) continue;
        out.exact(std::string("bad ") + c.name + " factorize", {s.system->Factorize(c.a.value.data())});
        out.exact(std::string("bad ") + c.name + " statistics", s.statistics());
        // At least one element, so that order zero still has a real address to pass. The vector
        // serves as both the zero right-hand side and the solution. Solve is called even if
        // Factorize failed, and its code is recorded too.
        std::vector<double> x(static_cast<std::size_t>(c.a.rows > 0 ? c.a.rows : 1), 0.0);
        s.system->SetRightHandSide(x.data());
        out.exact(std::string("bad ") + c.name + " solve", {s.system->Solve(x.data())});
        out.message(std::string("bad ") + c.name + " messages", handler.take());
    }
    {
        // Workspace that grows: the smallest initial workspace on a real
        // matrix, and no growth beyond what the package asks for.
        p.set("InitialFactor", 2.0);
        p.set("GrowthFactor", 0.0);
        const Triplets a = test::load_real_matrix(cross_check_matrices().back());
        Recorder handler;
        System s(p, a, &handler);
        out.exact("bad small_workspace factorize", {s.system->Factorize(a.value.data())});
        out.exact("bad small_workspace statistics", s.statistics());
        out.message("bad small_workspace messages", handler.take());
        // The later systems come from the same plug-in, so the workspace options are set to
        // ordinary values again before they are created.
        p.set("InitialFactor", 5.0);
        p.set("GrowthFactor", 1.0);
    }
    {
        Recorder handler;
        const Triplets a = small(2, {{1, 1, 1.0}, {2, 2, 1.0}});
        ZEKNumericLASystem* none = nullptr;
        out.exact("bad null_out create",
                  {p.factory->CreateLASystem(2, 0, 2, a.row.data(), a.col.data(), &handler, nullptr)});
        // The arrays hold two entries while the count claims 2000000000, so this relies on the
        // call returning before it reads that far. The count itself fits in int32_t, whose maximum
        // is 2147483647, but twice the count does not. The second value is 1 if the output pointer
        // stayed null.
        out.exact("bad huge_workspace create",
                  {p.factory->CreateLASystem(2, 0, 2000000000, a.row.data(), a.col.data(), &handler, &none),
                   none == nullptr});
        System s(p, a, &handler);
        out.exact("bad null_values factorize", {s.system->Factorize(nullptr)});
        std::vector<double> x(2, 0.0);
        // The only Factorize on this system was given null values, so both solves are asked for
        // without usable factors. This has to stay ahead of any successful Factorize on s.
        out.exact("bad no_factors solve", {s.system->Solve(x.data()), s.extended->SolveTranspose(x.data())});
        out.message("bad calls messages", handler.take());
    }
    // Options out of range, unknown, refused texts.
    out.exact("bad options", {p.set("PrintLevel", 6), p.set("NoSuchOption", 1), p.set("PivotTolerance", 1.5),
                              p.set("ScaleMatrix", "Maybe"), p.set("PrintLevel", 0)});
}

// Every option as the interfaces describe it: names, descriptions, kinds,
// bounds and defaults read from ZEKOptionInfo, and the current values.  The
// texts are copies given back with the services' FreeString.
void option_table(Figures& out, Plugin& p) {
    const int32_t count = p.options->GetOptionCount();
    out.exact("options count", {count});
    // A negative count is turned into zero, since the cast to size_t would make it huge. The slots
    // start as null, and those the call leaves that way are skipped below.
    std::vector<char*> names(static_cast<std::size_t>(count > 0 ? count : 0), nullptr);
    out.exact("options names_code", {p.options->GetOptionNames(names.data())});
    for (char* name : names) {
        if (name == nullptr) continue;
        ZEKOptionInfo info{};
        const int32_t code = p.options->GetOptionInfo(name, &info);
        std::vector<std::string> fields = {std::to_string(code), escaped(info.name ? info.name : ""),
                                           escaped(info.description ? info.description : ""),
                                           std::to_string(info.kind)};
        if (info.kind == ZEK_OPTION_INTEGER) {
            for (int32_t v : {info.integer.min, info.integer.max, info.integer.value}) fields.push_back(std::to_string(v));
        } else if (info.kind == ZEK_OPTION_REAL) {
            for (double v : {info.real.min, info.real.max, info.real.value}) fields.push_back(real_text(v));
        } else {
            fields.push_back(escaped(info.text.value ? info.text.value : ""));
            fields.push_back(escaped(info.text.allowed ? info.text.allowed : ""));
            // Read and freed only in the text branch, as the kind decides which part of info is
            // meaningful.
            ZEKServices::FreeString(info.text.value);
            ZEKServices::FreeString(info.text.allowed);
        }
        ZEKServices::FreeString(info.name);
        ZEKServices::FreeString(info.description);
        // The start value -1 shows up in the figure if GetOptionValue does not set the kind.
        int32_t kind = -1;
        ZEKOptionValue value{};
        fields.push_back(std::to_string(p.options->GetOptionValue(name, &kind, &value)));
        fields.push_back(std::to_string(kind));
        if (kind == ZEK_OPTION_INTEGER) fields.push_back(std::to_string(value.i));
        else if (kind == ZEK_OPTION_REAL) fields.push_back(real_text(value.d));
        else {
            fields.push_back(escaped(value.s ? value.s : ""));
            ZEKServices::FreeString(value.s);
        }
        out.exact(std::string("options ") + name, fields);
        // Freed last, because the name is still needed for both queries and for the key of the
        // figure.
        ZEKServices::FreeString(name);
    }
}

// Lists the first 24 integers of info and then the first 6 reals of rinfo, so the position in the
// figure identifies the element.
std::vector<std::string> info_values(const test::PackageRun& run) {
    std::vector<std::string> out;
    for (int k = 0; k < 24; ++k) out.push_back(std::to_string(run.info[k]));
    for (int k = 0; k < 6; ++k) out.push_back(real_text(run.rinfo[k]));
    return out;
}

}  // namespace

const std::vector<std::string>& cross_check_matrices() {
    // Built on the first call and kept, so the returned reference stays valid. The order matters:
    // the option variants use the first file and the small workspace case the last, so adding a
    // file at either end changes those figures.
    static const std::vector<std::string> files = {"west0479.mtx", "gre_1107.mtx", "mahindas.mtx", "orani678.mtx",
                                                   "add20.mtx"};
    return files;
}

std::vector<Figure> plugin_figures(const std::string& plugin_path) {
    Figures out;
    Plugin p;
    if (!p.open(plugin_path)) {
        out.exact("plugin open", std::vector<std::string>{escaped(p.library.error())});
        return out.list;
    }
    // Runs first so that the current values in the table are read before the other flows change
    // any option.
    option_table(out, p);
    real_matrix_flows(out, p);
    bad_input(out, p);
    return out.list;
}

std::vector<Figure> package_figures() {
    Figures out;
    for (const std::string& file : cross_check_matrices()) {
        const Triplets a = test::load_real_matrix(file);
        // Carries the factorization from one call to the next: the first solve uses the factors of
        // a, and refactorize continues from that analysis. The calls must therefore stay in this
        // order, and info is recorded before the next call can overwrite it.
        test::PackageRun run;
        out.exact(file + " YB62AD", {test::analyse_factorize(run, a)});
        out.exact(file + " YB62AD_info", info_values(run));
        const std::vector<double> b = gen::multiply(a, std::vector<double>(static_cast<std::size_t>(a.rows), 1.0));
        std::vector<double> x;
        out.exact(file + " YB62CD", {test::solve(run, b, x, 0, 0)});
        out.rounding(file + " YB62CD_backward_error", gen::backward_error(a, x, b));
        out.solution(file + " YB62CD_x", x);
        const Triplets c = perturbed(a);
        out.exact(file + " YB62BD", {test::refactorize(run, c)});
        out.exact(file + " YB62BD_info", info_values(run));
        // Formed from c and not from a, since after the refactorization the factors belong to the
        // new values.
        const std::vector<double> d = gen::multiply(c, std::vector<double>(static_cast<std::size_t>(c.rows), 1.0), true);
        out.exact(file + " YB62CD_transposed", {test::solve(run, d, x, 0, 1)});
        out.rounding(file + " YB62CD_transposed_backward_error", gen::backward_error(c, x, d, true));
        out.solution(file + " YB62CD_transposed_x", x);
    }
    // Bad input to the routines themselves.
    {
        int32_t keep[20] = {}, icntl[20] = {}, info[40] = {};
        double cntl[10] = {}, rinfo[20] = {};
        YB62ID(keep, cntl, icntl);
        // Set after YB62ID, which is given the same array and could otherwise overwrite it.
        icntl[2] = 0;  // no printing
        // With two entries, the indices 1, 2 and 1, 2 and the values 1.0, 1.0 describe the 2 by 2
        // identity. The zeros are spare room for the routine to work in.
        int32_t index[8] = {1, 2, 1, 2, 0, 0, 0, 0};
        double value[4] = {1.0, 1.0, 0.0, 0.0};
        const int32_t job = 1, transa = 0;
        struct Arguments {
            const char* name;
            int32_t n, ne, lvalue, lindex;
        };
        // Each case spoils one thing, except the last, which shortens both lengths. The stated
        // lengths never exceed the real arrays of 4 values and 8 indices, so a short length is a
        // smaller claim and not a smaller array.
        for (const Arguments& c : {Arguments{"n0", 0, 2, 4, 8}, Arguments{"ne0", 2, 0, 4, 8},
                                   Arguments{"short_index", 2, 2, 4, 4}, Arguments{"short_value", 2, 2, 2, 8},
                                   Arguments{"both_short", 2, 2, 2, 4}}) {
            // YB62AD gets fresh copies each time, so what one case writes cannot reach the next,
            // and the originals are unchanged for the YB62CD call below.
            int32_t idx[8];
            double val[4];
            std::copy(index, index + 8, idx);
            std::copy(value, value + 4, val);
            YB62AD(&c.n, &c.ne, &job, &transa, &c.lvalue, &c.lindex, val, idx, keep, cntl, icntl, info, rinfo);
            out.exact(std::string("package bad ") + c.name, {info[0], info[18], info[20]});
        }
        // Factors missing: KEEP pointing outside the arrays.
        int32_t bad_keep[20] = {};
        // An offset of 1000 lies far outside the 8 indices and 4 values that the call states as
        // its lengths.
        for (int k = 0; k < 5; ++k) bad_keep[k] = 1000;
        double x[2] = {}, rhs[2] = {1.0, 1.0}, work[8] = {};
        const int32_t n = 2, lvalue = 4, lindex = 8, transc = 0, cd_job = 0;
        YB62CD(&n, &cd_job, &transc, &lvalue, &lindex, value, index, bad_keep, rhs, x, work, cntl, icntl, info,
               rinfo);
        out.exact("package bad corrupt_keep", {info[0]});
    }
    return out.list;
}

// Writes key, kind and values separated by single blanks, for example: west0479.mtx create exact
// 0. parse() reads this back, so a key may contain blanks but not one of the three kind names as a
// word of its own.
std::string format(const Figure& f) {
    std::string line = f.key;
    line += f.kind == Kind::exact ? " exact" : f.kind == Kind::rounding ? " rounding" : " solution";
    for (const std::string& v : f.values) line += " " + v;
    return line;
}

bool parse(const std::string& line, Figure& f) {
    // The key is every word before the kind; the values follow it.
    std::istringstream in(line);
    std::string word;
    f.key.clear();
    f.values.clear();
    bool kind_seen = false;
    while (in >> word) {
        // Only the first kind name counts; the same word later in the line is an ordinary value.
        // For "m first solve_x solution 1 1" the key becomes "m first solve_x" and the values are
        // 1 and 1.
        if (!kind_seen && (word == "exact" || word == "rounding" || word == "solution")) {
            f.kind = word == "exact" ? Kind::exact : word == "rounding" ? Kind::rounding : Kind::solution;
            kind_seen = true;
        } else if (!kind_seen) {
            f.key += (f.key.empty() ? "" : " ") + word;
        } else {
            f.values.push_back(word);
        }
    }
    // A line without a kind or without a key is refused, while an empty value list is accepted. On
    // refusal f has already been changed, so the caller should not use it.
    return kind_seen && !f.key.empty();
}

}  // namespace yb62::crosscheck
