// Fuzz target: sequences of LA-system operations through the interfaces.
//
// The input sets options (any value; out-of-range ones are refused), makes
// an LA system for an order, entry count and index arrays of its choice,
// then runs a sequence of Factorize (fuzzed values, the same values again,
// changed values on the refactorization path, some of them NaN or
// infinite, or null), SetRightHandSide (some values not finite), Solve,
// SolveTranspose, ForceRePivot, the getters and further option changes (some
// with a kind argument that is not the option's).  A Factorize whose values
// are not all finite fails; only after a successful Factorize do the rank,
// the flop count and the solves answer, and a solve succeeds only for a
// finite right-hand side and with a finite solution.  Every host array is guarded and
// must come back unchanged where the plug-in only reads it; results are
// documented codes; the floating-point control word is the caller's after
// every call; no capture file stays after the LA system is released, and
// nothing leaks.  Some inputs also make one allocation of the plug-in fail
// (this program replaces operator new): in CreateLASystem or in one of the
// later calls, which must then end with a documented code and leave the
// object usable.
#include <fenv.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fuzz_plugin.h"

using namespace yb62::fuzz;

namespace {

std::atomic<long long> g_calls{0};    // allocations through operator new
std::atomic<long long> g_fail_at{0};  // the allocation that fails; 0 for none

void* allocate(std::size_t size, bool nothrow) {
    if (++g_calls == g_fail_at.load()) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr && !nothrow) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs one plug-in call with its k-th allocation failing (k = 0: none).
// Only calls that allocate nothing of this program's own are armed.
template <class Call>
int32_t armed(long long k, Call call) {
    if (k > 0) g_fail_at = g_calls.load() + k;
    const int32_t r = call();
    g_fail_at = 0;
    return r;
}

void set_some_option(ZEKNumericSolverComponent* c, Bytes& in) {
    std::string text;
    const int which = in.byte() % kOptionCount;
    const char* name = kOptionNames[which];
    int32_t kind = -1;
    ZEKOptionValue current{};
    if (c->GetOptionValue(name, &kind, &current) != ZEK_OK) finding("option not answered");
    if (kind == ZEK_OPTION_TEXT) ZEKServices::FreeString(current.s);
    // Now and then a cell of another kind, said to be of that kind: refused
    // whatever it holds, the option unchanged.
    if (in.byte() < 24) {
        const int32_t other = (kind + 1 + in.int_in(0, 1)) % 3;
        const ZEKOptionValue wrong = read_value(in, other, text);
        ZEKOptionValue before{}, after{};
        int32_t k1 = -1, k2 = -1;
        c->GetOptionValue(name, &k1, &before);
        FUZZ_CHECK(c->SetOptionValue(name, other, wrong) == ZEK_OPTION_WRONG_KIND, "wrong kind accepted");
        c->GetOptionValue(name, &k2, &after);
        if (kind == ZEK_OPTION_TEXT) {
            FUZZ_CHECK(std::string(before.s) == after.s, "wrong kind changed a text");
            ZEKServices::FreeString(before.s);
            ZEKServices::FreeString(after.s);
        } else {
            // The member of the option's kind; a real compared bit for bit.
            const bool same = kind == ZEK_OPTION_INTEGER
                                  ? before.i == after.i
                                  : std::bit_cast<std::uint64_t>(before.d) == std::bit_cast<std::uint64_t>(after.d);
            FUZZ_CHECK(same, "wrong kind changed a value");
        }
        return;
    }
    ZEKOptionValue v = read_value(in, kind, text);
    // Workspace options stay modest so that the arrays stay small.
    if (std::string(name) == "InitialFactor" || std::string(name) == "GrowthFactor") v.d = in.int_in(0, 40) / 4.0;
    if (std::string(name) == "PivotSearch" && in.flag()) v.i = in.int_in(1, 8);
    const int32_t r = c->SetOptionValue(name, kind, v);
    FUZZ_CHECK(r == ZEK_OK || r == ZEK_OPTION_OUT_OF_RANGE || r == ZEKServices::kInvalidStringOption,
               "SetOptionValue code");
}

// True when every value of an entry inside 1..n is finite.
bool finite_values(const GReal& values, const GInt& rows, const GInt& cols, std::int64_t ne, std::int32_t n) {
    for (std::int64_t k = 1; k <= ne; ++k)
        if (!std::isfinite(values(k)) && rows(k) >= 1 && rows(k) <= n && cols(k) >= 1 && cols(k) <= n) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    private_tmpdir();
    Bytes in(data, size);
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = factory_options(factory);
    const int settings = in.int_in(0, 8);
    for (int s = 0; s < settings; ++s) set_some_option(options, in);

    const std::int32_t n = in.byte() < 240 ? in.int_in(1, 20) : in.int_or_special(-1, 20);
    const std::int32_t nnz = in.byte() < 240 ? in.int_in(1, 80) : in.int_or_special(-1, 80);
    if (n > 1000 || nnz > 1000) {  // arrays of that size are the host's to give
        options->Release();
        factory->Release();
        return 0;
    }
    const std::int64_t nn = std::max(n, 0), ne = std::max(nnz, 0);
    GInt rows(ne), cols(ne);
    const bool with_diagonal = in.byte() < 200;
    for (std::int64_t k = 1; k <= ne; ++k) {
        if (with_diagonal && k <= nn) {
            rows(k) = cols(k) = static_cast<std::int32_t>(k);
            continue;
        }
        rows(k) = in.byte() < 240 ? in.int_in(1, std::max(n, 1)) : in.int_or_special(-1, n + 1);
        cols(k) = in.byte() < 240 ? in.int_in(1, std::max(n, 1)) : in.int_or_special(-1, n + 1);
    }
    const std::vector<std::int32_t> rows_before = rows.copy(), cols_before = cols.copy();
    GReal values(ne), b(nn), x(nn);
    auto fill_values = [&] {
        for (std::int64_t k = 1; k <= ne; ++k)
            values(k) = in.byte() < 224 ? in.moderate() + (k <= nn && with_diagonal ? 40.0 : 0.0) : in.real();
    };
    fill_values();

    // One injected allocation failure for some inputs: in step fail_step
    // (-1: CreateLASystem), at the fail_at-th allocation of that call.
    const bool inject = in.byte() < 64;
    const int fail_step = inject ? in.int_in(-1, 23) : -2;
    const long long fail_at = inject ? in.int_in(1, 48) : 0;

    CheckingHandler handler;
    ZEKNumericLASystem* system = nullptr;
    const std::int32_t spare = in.int_or_special(-1, 1);
    ZEKMessageHandler* to = in.byte() < 250 ? &handler : nullptr;
    const std::int32_t created = armed(fail_step == -1 ? fail_at : 0, [&] {
        return factory->CreateLASystem(n, spare, nnz, rows.data(), cols.data(), to, &system);
    });
    if (created != ZEK_OK) {
        FUZZ_CHECK(created == ZEK_FAILURE && system == nullptr, "CreateLASystem failure code");
        options->Release();
        FUZZ_CHECK(factory->Release() == 0, "factory not released");
        return 0;
    }
    void* ext = nullptr;
    FUZZ_CHECK(system->QueryInterface(IID_ZEKNumericLASystemExtended, &ext) == ZEK_OK, "no extended interface");
    auto* extended = static_cast<ZEKNumericLASystemExtended*>(ext);
    void* own = nullptr;
    FUZZ_CHECK(system->QueryInterface(IID_ZEKNumericSolverComponent, &own) == ZEK_OK, "no LA-system component");
    auto* own_options = static_cast<ZEKNumericSolverComponent*>(own);

    const int caller_traps = fegetexcept();
    bool factorized = false;   // the last Factorize succeeded
    bool rhs_finite = false;   // a right-hand side is set and all of it is finite
    // A Factorize: its code, and what it says about the object's state.
    auto factorize = [&](long long k) {
        const int32_t r = armed(k, [&] { return system->Factorize(values.data()); });
        FUZZ_CHECK(r == 0 || r == 3 || r == 15 || r == -15, "Factorize code");
        if (!finite_values(values, rows, cols, ne, n)) FUZZ_CHECK(r == -15, "non-finite values factorized");
        factorized = r == 0;
        return r;
    };
    auto check_solve = [&](int32_t r) {
        FUZZ_CHECK(r == 0 || r == -15, "Solve code");
        if (r == 0) {
            FUZZ_CHECK(factorized, "solved without the factors of a successful Factorize");
            FUZZ_CHECK(rhs_finite, "solved a non-finite right-hand side");
            for (std::int64_t i = 1; i <= nn; ++i) FUZZ_CHECK(std::isfinite(x(i)), "non-finite solution");
        }
    };
    const int steps = in.int_in(1, 24);
    for (int s = 0; s < steps && !in.empty(); ++s) {
        const std::vector<double> values_before = values.copy(), b_before = b.copy();
        const std::uint8_t op = in.byte() % 13;
        const long long k = s == fail_step ? fail_at : 0;
        int32_t r = 0;
        switch (op) {
            case 0:
                fill_values();
                [[fallthrough]];
            case 1: r = factorize(k); break;
            case 2: {
                for (std::int64_t i = 1; i <= nn; ++i) b(i) = in.byte() < 240 ? in.moderate() : in.real();
                if (nn > 0 && in.byte() < 32)
                    b(in.int_in(1, n)) = in.flag() ? std::numeric_limits<double>::quiet_NaN()
                                                   : -std::numeric_limits<double>::infinity();
                r = armed(k, [&] { return system->SetRightHandSide(b.data()); });
                FUZZ_CHECK(r == 0 || r == -15, "SetRightHandSide code");
                // A failed SetRightHandSide leaves the last one in place.
                if (r == 0) {
                    rhs_finite = true;
                    for (std::int64_t i = 1; i <= nn; ++i) rhs_finite = rhs_finite && std::isfinite(b(i));
                }
                break;
            }
            case 3:
                r = armed(k, [&] { return system->Solve(x.data()); });
                check_solve(r);
                break;
            case 4:
                r = armed(k, [&] { return extended->SolveTranspose(x.data()); });
                check_solve(r);
                break;
            case 5:
                FUZZ_CHECK(extended->ForceRePivot() == 0, "ForceRePivot code");
                factorized = false;
                break;
            case 6: {
                int32_t rank = -99, flops = -99;
                r = extended->GetRank(&rank);
                FUZZ_CHECK((r == 0 && rank >= 0 && rank <= n) || (r == -15 && rank == -1), "GetRank");
                FUZZ_CHECK((r == 0) == factorized, "GetRank disagrees with the last Factorize");
                r = extended->GetFlopCount(&flops);
                FUZZ_CHECK(r == 0 || (r == -15 && flops == -1), "GetFlopCount");
                FUZZ_CHECK((r == 0) == factorized, "GetFlopCount disagrees with the last Factorize");
                break;
            }
            case 7: {
                int32_t s1 = -1, s2 = -1, s3 = -1, s4 = -1;
                FUZZ_CHECK(extended->GetStatistics(&s1, &s2, &s3, &s4) == 0, "GetStatistics code");
                FUZZ_CHECK(s1 >= 0 && s2 >= s1 && s3 >= s1 && s4 >= 0, "statistics inconsistent");
                break;
            }
            case 8: set_some_option(options, in); break;
            case 9: set_some_option(own_options, in); break;
            case 10: {
                // Null arrays from the host.
                const std::uint8_t which = in.byte() % 4;
                if (which == 0) {
                    r = system->Factorize(nullptr);
                    if (nnz > 0) factorized = false;
                    if (nnz <= 0) factorized = r == 0;
                }
                if (which == 1) r = system->SetRightHandSide(nullptr);
                if (which == 2) r = system->Solve(nullptr);
                if (which == 3) r = extended->SolveTranspose(nullptr);
                FUZZ_CHECK(r == -15 || (which == 0 && nnz <= 0) || (which == 1 && n < 1), "null array accepted");
                break;
            }
            case 11: {
                int32_t sign = 5;
                FUZZ_CHECK(extended->GetDeterminantSign(&sign) == -15 && sign == 5, "GetDeterminantSign");
                FUZZ_CHECK(extended->ReservedOperation(nullptr, &sign) == 12, "sixth operation");
                break;
            }
            default:
                // A small change of the values, same pattern: the refactorization
                // path; now and then the changed value is NaN or infinite.
                if (ne > 0) {
                    double& v = values(in.int_in(1, static_cast<std::int32_t>(ne)));
                    const std::uint8_t how = in.byte();
                    v = how < 200 ? v * 1.5
                                  : how < 228 ? std::numeric_limits<double>::quiet_NaN()
                                              : (how & 1 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
                }
                r = factorize(k);
        }
        FUZZ_CHECK(fegetexcept() == caller_traps, "floating-point traps not restored");
        rows.check("wrote outside the row indices");
        cols.check("wrote outside the column indices");
        values.check("wrote outside the values");
        b.check("wrote outside the right-hand side");
        x.check("wrote outside the solution");
        FUZZ_CHECK(rows.same_as(rows_before) && cols.same_as(cols_before), "index arrays changed");
        if (op != 0 && op != 12) FUZZ_CHECK(values.same_as(values_before), "values changed");
        if (op != 2) FUZZ_CHECK(b.same_as(b_before), "right-hand side changed");
    }

    own_options->Release();
    extended->Release();
    FUZZ_CHECK(system->Release() == 0, "LA system not released");
    options->Release();
    FUZZ_CHECK(factory->Release() == 0, "factory not released");
    FUZZ_CHECK(files_left() == 0, "a file stayed in the temporary directory");
    return 0;
}
