// yb62-solve: a command-line host for the plug-in.
//
// Loads libzek_YB62.so the way the solver framework does (dlopen, then
// GetFactoryLASystem, then interfaces only), lists the options with their
// values and bounds, applies options given as --option Name=Value, creates
// an LA system on a generated convection-diffusion matrix and prints
// everything the plug-in says through a message handler.  When the
// plug-in's package routines are all present it factorizes and solves
// A x = b and A' x = b, and prints the normwise backward errors.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "plugin/host_interfaces.h"
#include "tools/generated_matrices.h"

#ifndef YB62_DEFAULT_PLUGIN
#define YB62_DEFAULT_PLUGIN "libzek_YB62.so"
#endif

namespace {

// Frees texts handed out by the plug-in.  The plug-in's copies come from the
// services library, which uses the C allocator.
void free_text(char* text) { std::free(text); }

// Prints each message as it arrives; a message that does not end its line
// gets a newline at EndMessage.
class PrintingHandler : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override {
        std::fputs(text, stdout);
        const std::size_t length = std::strlen(text);
        line_open_ = length > 0 && text[length - 1] != '\n';
    }
    void EndMessage() override {
        if (line_open_) std::fputc('\n', stdout);
        line_open_ = false;
        std::fflush(stdout);
    }

private:
    bool line_open_ = false;
};

struct Arguments {
    std::string plugin = YB62_DEFAULT_PLUGIN;
    std::vector<std::string> options;  // "Name=Value"
    int grid = 30;
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: yb62-solve [--plugin PATH] [--option Name=Value]... [--grid N]\n"
                 "  --plugin PATH         plug-in library to load (default %s)\n"
                 "  --option Name=Value   set an option of the plug-in's factory (repeatable)\n"
                 "  --grid N              order of the generated problem: an N x N grid (default 30)\n",
                 YB62_DEFAULT_PLUGIN);
}

// Returns false (after a message) for bad arguments.
bool parse_arguments(int argc, char** argv, Arguments& args, bool& help) {
    help = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        auto value_of = [&](const char* flag) -> const char* {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "yb62-solve: %s needs a value\n", flag);
                return nullptr;
            }
            return argv[++k];
        };
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--plugin") {
            const char* v = value_of("--plugin");
            if (v == nullptr) return false;
            args.plugin = v;
        } else if (a == "--option") {
            const char* v = value_of("--option");
            if (v == nullptr) return false;
            if (std::strchr(v, '=') == nullptr) {
                std::fprintf(stderr, "yb62-solve: --option needs Name=Value, got '%s'\n", v);
                return false;
            }
            args.options.emplace_back(v);
        } else if (a == "--grid") {
            const char* v = value_of("--grid");
            if (v == nullptr) return false;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || n < 1 || n > 2000) {
                std::fprintf(stderr, "yb62-solve: --grid needs an integer from 1 to 2000, got '%s'\n", v);
                return false;
            }
            args.grid = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "yb62-solve: unknown argument '%s'\n", a.c_str());
            return false;
        }
    }
    return true;
}

const char* kind_name(int32_t kind) {
    switch (kind) {
        case ZEK_OPTION_INTEGER: return "integer";
        case ZEK_OPTION_REAL: return "real";
        case ZEK_OPTION_TEXT: return "text";
        default: return "?";
    }
}

void list_options(ZEKNumericSolverComponent* options) {
    const int32_t count = options->GetOptionCount();
    std::vector<char*> names(static_cast<std::size_t>(count > 0 ? count : 0), nullptr);
    if (count <= 0 || options->GetOptionNames(names.data()) != 0) return;
    std::printf("Options (%d):\n", count);
    for (char* name : names) {
        ZEKOptionInfo info{};
        if (name != nullptr && options->GetOptionInfo(name, &info) == 0) {
            char value[64], bounds[96];
            if (info.kind == ZEK_OPTION_INTEGER) {
                std::snprintf(value, sizeof value, "%d", info.integer.value);
                std::snprintf(bounds, sizeof bounds, "%d to %d", info.integer.min, info.integer.max);
            } else if (info.kind == ZEK_OPTION_REAL) {
                std::snprintf(value, sizeof value, "%g", info.real.value);
                std::snprintf(bounds, sizeof bounds, "%g to %g", info.real.min, info.real.max);
            } else {
                std::snprintf(value, sizeof value, "%s", info.text.value != nullptr ? info.text.value : "");
                std::snprintf(bounds, sizeof bounds, "%s", info.text.allowed != nullptr ? info.text.allowed : "");
                free_text(info.text.value);
                free_text(info.text.allowed);
            }
            std::printf("  %-21s %-7s %-8s [%s]  %s\n", name, kind_name(info.kind), value, bounds,
                        info.description != nullptr ? info.description : "");
            free_text(info.name);
            free_text(info.description);
        }
        free_text(name);
    }
}

// Sets one "Name=Value" option; prints why when it cannot.
bool set_option(ZEKNumericSolverComponent* options, const std::string& setting) {
    const std::size_t eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    const std::string text = setting.substr(eq + 1);
    ZEKOptionInfo info{};
    if (options->GetOptionInfo(name.c_str(), &info) != 0) {
        std::fprintf(stderr, "yb62-solve: unknown option '%s' (names are case-sensitive; see the list)\n",
                     name.c_str());
        return false;
    }
    free_text(info.name);
    free_text(info.description);
    ZEKOptionValue value{};
    char* end = nullptr;
    bool parsed = true;
    if (info.kind == ZEK_OPTION_INTEGER) {
        const long v = std::strtol(text.c_str(), &end, 10);
        parsed = end != text.c_str() && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
        value.i = static_cast<int32_t>(v);
    } else if (info.kind == ZEK_OPTION_REAL) {
        value.d = std::strtod(text.c_str(), &end);
        parsed = end != text.c_str() && *end == '\0';
    } else {
        value.s = const_cast<char*>(text.c_str());
    }
    if (!parsed) {
        std::fprintf(stderr, "yb62-solve: option %s needs a%s value, got '%s'\n", name.c_str(),
                     info.kind == ZEK_OPTION_INTEGER ? "n integer" : " real", text.c_str());
        if (info.kind == ZEK_OPTION_TEXT) free_text(info.text.value), free_text(info.text.allowed);
        return false;
    }
    const int32_t result = options->SetOptionValue(name.c_str(), info.kind, value);
    bool ok = result == 0;
    if (result == ZEK_OPTION_OUT_OF_RANGE) {
        if (info.kind == ZEK_OPTION_INTEGER)
            std::fprintf(stderr, "yb62-solve: option %s: %s is outside %d to %d\n", name.c_str(), text.c_str(),
                         info.integer.min, info.integer.max);
        else
            std::fprintf(stderr, "yb62-solve: option %s: %s is outside %g to %g\n", name.c_str(), text.c_str(),
                         info.real.min, info.real.max);
    } else if (result != 0) {
        std::fprintf(stderr, "yb62-solve: option %s: '%s' is not one of %s (code %d)\n", name.c_str(), text.c_str(),
                     info.kind == ZEK_OPTION_TEXT && info.text.allowed != nullptr ? info.text.allowed : "the values",
                     result);
    }
    if (info.kind == ZEK_OPTION_TEXT) {
        free_text(info.text.value);
        free_text(info.text.allowed);
    }
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Factorizes and solves both ways with b = A.1; returns the process status.
int factorize_and_solve(ZEKNumericLASystem* system, const yb62::gen::Triplets& a) {
    void* out = nullptr;
    if (system->QueryInterface(IID_ZEKNumericLASystemExtended, &out) != 0) return 1;
    auto* extended = static_cast<ZEKNumericLASystemExtended*>(out);
    int status = 0;

    auto start = std::chrono::steady_clock::now();
    const int32_t factorized = system->Factorize(a.value.data());
    const double factor_time = seconds_since(start);
    int32_t analyses = 0, factorizations = 0, calls = 0, solves = 0, rank = -1, flops = -1;
    extended->GetStatistics(&analyses, &factorizations, &calls, &solves);
    extended->GetRank(&rank);
    extended->GetFlopCount(&flops);
    std::printf("Factorize: result %d in %.3f s; analyses %d, factorizations %d, package calls %d; rank %d, flops %d\n",
                factorized, factor_time, analyses, factorizations, calls, rank, flops);
    if (factorized != 0) status = 1;

    const std::vector<double> ones(static_cast<std::size_t>(a.rows), 1.0);
    for (int transposed = 0; transposed <= 1 && status == 0; ++transposed) {
        const std::vector<double> b = yb62::gen::multiply(a, ones, transposed == 1);
        std::vector<double> x(b.size(), 0.0);
        system->SetRightHandSide(b.data());
        start = std::chrono::steady_clock::now();
        const int32_t solved = transposed ? extended->SolveTranspose(x.data()) : system->Solve(x.data());
        const double solve_time = seconds_since(start);
        if (solved != 0) {
            std::printf("%s: result %d\n", transposed ? "SolveTranspose" : "Solve", solved);
            status = 1;
            break;
        }
        std::printf("%s: %s x = A%s.1 in %.3f s, normwise backward error %.2e\n",
                    transposed ? "SolveTranspose" : "Solve", transposed ? "A'" : "A", transposed ? "'" : "",
                    solve_time, yb62::gen::backward_error(a, x, b, transposed == 1));
    }
    extended->Release();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    bool help = false;
    if (!parse_arguments(argc, argv, args, help)) {
        usage(stderr);
        return 2;
    }
    if (help) {
        usage(stdout);
        return 0;
    }

    // Load the way the framework does.  A plug-in whose package routines
    // are not all present yet loads only with lazy binding; it can then be
    // configured and inspected but not asked to factorize.
    zek::platform::DynamicLibrary library;
    bool complete = library.open(args.plugin, true);
    if (!complete) {
        const std::string why = library.error();
        if (!library.open(args.plugin, false)) {
            std::fprintf(stderr, "yb62-solve: cannot load %s: %s\n", args.plugin.c_str(), library.error().c_str());
            return 1;
        }
        std::printf("Note: %s lacks symbols (%s); factorization is skipped.\n", args.plugin.c_str(), why.c_str());
    }
    auto entry = reinterpret_cast<GetFactoryLASystemFunction>(library.symbol("GetFactoryLASystem"));
    if (entry == nullptr) {
        std::fprintf(stderr, "yb62-solve: %s\n", library.error().c_str());
        return 1;
    }
    ZEKNumericLASystemFactory* factory = entry();
    if (factory == nullptr) {
        std::fprintf(stderr, "yb62-solve: GetFactoryLASystem returned no factory\n");
        return 1;
    }
    void* out = nullptr;
    factory->QueryInterface(IID_ZEKUtilityComponent, &out);
    auto* utility = static_cast<ZEKUtilityComponent*>(out);
    out = nullptr;
    factory->QueryInterface(IID_ZEKNumericSolverComponent, &out);
    auto* options = static_cast<ZEKNumericSolverComponent*>(out);
    if (utility == nullptr || options == nullptr) {
        std::fprintf(stderr, "yb62-solve: the factory does not answer its component interfaces\n");
        return 1;
    }
    std::printf("Plug-in %s: %s \"%s\", version %s\n", args.plugin.c_str(), utility->GetIdentifier(),
                utility->GetDescription(), utility->GetVersion());

    int status = 0;
    for (const std::string& setting : args.options)
        if (!set_option(options, setting)) status = 2;
    list_options(options);

    if (status == 0) {
        const yb62::gen::Triplets a = yb62::gen::convection_diffusion_2d(args.grid, args.grid);
        std::printf("Matrix: 2-D convection-diffusion on a %d x %d grid, order %d, %lld entries\n", args.grid,
                    args.grid, a.rows, static_cast<long long>(a.size()));
        PrintingHandler handler;
        ZEKNumericLASystem* system = nullptr;
        const int32_t created = factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(),
                                                        a.col.data(), &handler, &system);
        std::printf("CreateLASystem: result %d\n", created);
        if (created != 0 || system == nullptr) {
            status = 1;
        } else {
            if (complete) status = factorize_and_solve(system, a);
            system->Release();
        }
    }
    options->Release();
    utility->Release();
    factory->Release();
    return status;
}
