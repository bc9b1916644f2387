// Command-line parsing and help text of yb62-solve: see solve_options.h.
#include "tools/solve_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace yb62::solve {
namespace {

// Parses a whole token as an integer in [lo, hi].
bool parse_int(const char* text, long lo, long hi, long& out) {
    // The result is written to out only on success, so a refused text leaves the caller's variable
    // as it was. Limits are inclusive.
    char* end = nullptr;
    // Overflow shows only in errno, which strtol does not reset by itself.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // An empty text fails because nothing was consumed, and "12x" because the scan stops before
    // the end.
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Same contract as parse_int for a real number: inclusive limits, and out untouched on failure.
bool parse_real(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // isfinite is needed besides the limits, because strtod accepts "nan" and a NaN would pass
    // both comparisons, each being false. It also stops "inf" and an overflowing 1e999.
    if (end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// The unit differs by kind: process units, grid side, nodes or matrix order. The same numbers are
// written out in print_usage, so a change here has to be made there too. The return after the
// switch serves only a value outside the enumerators.
int default_size(Generated kind) {
    switch (kind) {
        case Generated::Flowsheet: return 80;
        case Generated::ConvectionDiffusion: return 30;
        case Generated::Circuit: return 1000;
        case Generated::Random: return 1000;
    }
    return 1;
}

// These spellings are the ones --generate accepts in parse_arguments; keep the two lists in step.
const char* generated_name(Generated kind) {
    switch (kind) {
        case Generated::Flowsheet: return "flowsheet";
        case Generated::ConvectionDiffusion: return "convection-diffusion";
        case Generated::Circuit: return "circuit";
        case Generated::Random: return "random";
    }
    return "?";
}

// A separate scan that does not depend on parse_arguments, which stops at its first error. With
// "--bogus --json" parsing fails before reaching --json, yet this still returns true, so the error
// can be reported as JSON.
bool wants_json(int argc, char** argv) {
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--json") == 0) return true;
    return false;
}

// Walks argv once.  A value-taking flag consumes the next argument; the
// first argument that is not a flag is the matrix file.
bool parse_arguments(int argc, char** argv, Arguments& args, std::string& error) {
    // Starts at 1 to skip the program name. On an error the loop returns at once, and args keeps
    // whatever was set before it.
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const char* value = nullptr;
        // Captures by reference, so taking a value moves the loop's own k and the argument is not
        // seen again as a flag or file. The value is taken whatever it looks like: "--refine -1"
        // reads -1 and fails on its range, not as a missing value.
        auto need_value = [&]() -> bool {
            if (k + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            value = argv[++k];
            return true;
        };
        // parse_int works in long. Each branch limits the value to what an int can hold before
        // narrowing it.
        long iv = 0;
        // Flags such as this one are only recorded and parsing goes on, so a bad argument after
        // --help is still an error.
        if (a == "--help" || a == "-h") {
            args.help = true;
        } else if (a == "--list-options") {
            args.list_options = true;
        } else if (a == "--json") {
            args.json = true;
        } else if (a == "--transpose") {
            args.transpose = true;
        } else if (a == "--version") {
            args.version = true;
        } else if (a == "-v" || a == "--verbose") {
            args.verbose = true;
        } else if (a == "-q" || a == "--quiet") {
            args.quiet = true;
        } else if (a == "--strict") {
            args.strict = true;
        } else if (a == "--via-plugin" || a == "--plugin-only") {
            // --via-plugin and --compare write the same field, so the last one given decides.
            args.path = Path::Plugin;
        } else if (a == "--compare") {
            args.path = Path::Compare;
        } else if (a == "--threads") {
            if (!need_value()) return false;
            if (!parse_int(value, 1, 1024L, iv)) {
                error = "--threads needs a count from 1 to 1024, got '" + std::string(value) + "'";
                return false;
            }
            args.threads = static_cast<int>(iv);
        } else if (a == "--accuracy") {
            if (!need_value()) return false;
            // The range of parse_real includes its lower limit, so 0 needs the extra test. By then
            // args.accuracy already holds the 0, but the parse fails, so the caller has no valid
            // arguments to use.
            if (!parse_real(value, 0.0, 1.0, args.accuracy) || args.accuracy <= 0.0) {
                error = "--accuracy needs a backward error above 0 and at most 1, got '" + std::string(value) + "'";
                return false;
            }
        } else if (a == "--unmatched") {
            if (!need_value()) return false;
            // File names are only stored here; nothing is opened during parsing.
            args.unmatched_file = value;
        } else if (a == "--plugin") {
            if (!need_value()) return false;
            args.plugin = value;
        } else if (a == "--option") {
            if (!need_value()) return false;
            const char* eq = std::strchr(value, '=');
            // Refuses a value without '=' and one with an empty name such as "=5". "Name=" passes,
            // and whether an empty value suits the option is settled later by Plugin::set_option,
            // which needs the option's kind.
            if (eq == nullptr || eq == value) {
                error = "--option needs Name=Value, got '" + std::string(value) + "'";
                return false;
            }
            // Entries stay in command-line order, together with those that --refine adds to the
            // same list.
            args.options.emplace_back(value);
        } else if (a == "--order") {
            // Column order of the package path.
            if (!need_value()) return false;
            // strcmp gives 0 on a match, so the condition holds when none of the three words fits.
            // The comparison is case-sensitive.
            if (std::strcmp(value, "spec") != 0 && std::strcmp(value, "fill") != 0 && std::strcmp(value, "auto") != 0) {
                error = "--order needs spec, fill or auto, got '" + std::string(value) + "'";
                return false;
            }
            args.order = value;
        } else if (a == "--refine") {
            if (!need_value()) return false;
            // Checks only that the text is a whole number from 0 up to the largest 32-bit value.
            // The number itself is not used: the original text goes on as an option setting.
            if (!parse_int(value, 0, 2147483647L, iv)) {
                error = "--refine needs a step count of 0 or more, got '" + std::string(value) + "'";
                return false;
            }
            // Its range is the plug-in's MaxIterRefinements range, checked there.
            args.options.push_back("MaxIterRefinements=" + std::string(value));
        } else if (a == "--refactor") {
            if (!need_value()) return false;
            // 0 is valid and asks for no further factorizations.
            if (!parse_int(value, 0, 1000000L, iv)) {
                error = "--refactor needs a count from 0 to 1000000, got '" + std::string(value) + "'";
                return false;
            }
            args.refactor = static_cast<int>(iv);
        } else if (a == "--perturb") {
            if (!need_value()) return false;
            // Both ends are allowed, 0 included. Parsing straight into args.perturb is fine
            // because a refused text leaves it unchanged.
            if (!parse_real(value, 0.0, 0.5, args.perturb)) {
                error = "--perturb needs a relative size from 0 to 0.5, got '" + std::string(value) + "'";
                return false;
            }
        } else if (a == "--rhs") {
            if (!need_value()) return false;
            args.rhs_file = value;
        } else if (a == "--spy") {
            if (!need_value()) return false;
            // The extension is checked after the loop, with the other conditions on the picture.
            args.spy_file = value;
        } else if (a == "--solution") {
            if (!need_value()) return false;
            args.solution_file = value;
        } else if (a == "--generate") {
            if (!need_value()) return false;
            // Held as a std::string so that == compares the characters and not the pointers.
            const std::string kind = value;
            if (kind == "flowsheet") {
                args.generated = Generated::Flowsheet;
            } else if (kind == "convection-diffusion") {
                args.generated = Generated::ConvectionDiffusion;
            } else if (kind == "circuit") {
                args.generated = Generated::Circuit;
            } else if (kind == "random") {
                args.generated = Generated::Random;
            } else {
                error = "--generate needs flowsheet, convection-diffusion, circuit or random, got '" + kind + "'";
                return false;
            }
        } else if (a == "--size" || a == "--grid") {
            // Both spellings share the parsing, and the message quotes a so that it names the one
            // the user typed.
            if (!need_value()) return false;
            if (!parse_int(value, 1, 100000L, iv)) {
                error = a + " needs an integer from 1 to 100000, got '" + std::string(value) + "'";
                return false;
            }
            args.size = static_cast<int>(iv);
            // --grid also selects the problem, and the last choice wins: "--grid 40 --generate
            // circuit" ends as a circuit of size 40, while the reverse order gives a grid of side
            // 40.
            if (a == "--grid") args.generated = Generated::ConvectionDiffusion;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown argument '" + a + "' (see --help)";
            return false;
        } else if (args.matrix_file.empty()) {
            args.matrix_file = a;
        } else {
            // Options may stand before or after the matrix file, but a second plain argument is
            // refused and not silently put in place of the first.
            error = "more than one matrix file given ('" + args.matrix_file + "' and '" + a + "')";
            return false;
        }
    }
    // Checks that combine several arguments wait until the loop is over, because flags may come in
    // any order.
    if (!args.spy_file.empty()) {
        // Takes the text from the last dot on, so "run.2.svg" gives ".svg". A name without a dot
        // gives an empty extension and is refused, as is ".SVG", because the comparison is
        // case-sensitive.
        const std::size_t dot = args.spy_file.find_last_of('.');
        const std::string ext = dot == std::string::npos ? "" : args.spy_file.substr(dot);
        if (ext != ".svg" && ext != ".png") {
            error = "--spy writes .svg or .png files, not '" + args.spy_file + "'";
            return false;
        }
    }
    // Compares with Path::Plugin alone, so --compare, which also runs the package path, may be
    // combined with --spy.
    if (!args.spy_file.empty() && args.path == Path::Plugin) {
        error = "--spy needs the factors in the tool's workspace: drop --via-plugin (or use --compare)";
        return false;
    }
    // A size of 0 stands for "not given". That works because --size and --grid accept nothing
    // below 1.
    if (!args.matrix_file.empty() && args.size != 0) {
        error = "--size and --grid apply to generated problems, not to a matrix file";
        return false;
    }
    return true;
}

// The text is one printf format whose single %s receives default_plugin, so a literal percent sign
// added to it must be written as %%. Defaults, limits and flag names are repeated here by hand and
// have to follow changes in parse_arguments and default_size. The caller picks the stream.
void print_usage(std::FILE* out, const std::string& default_plugin) {
    std::fprintf(
        out,
        "usage: yb62-solve [MATRIX.mtx[.gz]] [options]\n"
        "\n"
        "Factorizes a sparse matrix with YB62, solves A x = b, optionally refactorizes\n"
        "with new values of the same pattern (a Newton loop), and prints a summary:\n"
        "structure, fill, workspace, times, memory, accuracy, and for a structurally\n"
        "singular matrix the rows and columns left unmatched.\n"
        "\n"
        "Input:\n"
        "  MATRIX                 Matrix Market coordinate file (real, integer or pattern;\n"
        "                         general, symmetric or skew-symmetric; .gz accepted).\n"
        "                         Duplicate entries are summed before factorizing.\n"
        "                         Without a file: a generated problem, by default a\n"
        "                         process-flowsheet-like matrix of 80 units of 12 variables.\n"
        "  --generate KIND        generated problem: flowsheet (default), convection-diffusion\n"
        "                         (5-point, 2-D), circuit (nodal analysis), random\n"
        "  --size S               its size: flowsheet units (80), grid side (30), circuit\n"
        "                         nodes (1000), random order (1000); --grid S is\n"
        "                         --generate convection-diffusion --size S\n"
        "  --rhs FILE             right-hand side b: Matrix Market array or one value per\n"
        "                         line (default b = A*1, and b = A'*1 for A' x = b)\n"
        "\n"
        "Factorization:\n"
        "  --option Name=Value    set a plug-in option (repeatable; see --list-options);\n"
        "                         both paths take their controls from these options\n"
        "  --list-options         list the options with values and bounds, and stop\n"
        "  --order spec|fill|auto column order of the package path: the pivot search\n"
        "                         (the plug-in's), a fill-reducing preorder for every\n"
        "                         block, or a choice per block (default auto)\n"
        "  --refine K             iterative refinement: MaxIterRefinements=K\n"
        "  --refactor K           after the first factorization, K more factorizations\n"
        "                         with values perturbed by up to --perturb (default 0.01)\n"
        "                         relatively, each followed by a solve\n"
        "  --transpose            also solve A' x = b after every factorization\n"
        "  --threads N            BLAS threads (default: chosen for the matrix, see the\n"
        "                         summary's Threads line; OPENBLAS_NUM_THREADS is honoured)\n"
        "  --via-plugin           factorize and solve through the plug-in's Factorize and\n"
        "                         Solve, as the framework does, instead of the package's\n"
        "                         routines (no structure figures, no picture)\n"
        "  --compare              both ways, one after the other, side by side\n"
        "  --plugin PATH          plug-in library (default %s)\n"
        "\n"
        "Output:\n"
        "  --json                 one JSON object on standard output instead of the summary\n"
        "                         (also for input errors); schema: yb62-solve.schema.json\n"
        "  -q, --quiet            print only the lines that need attention and the result\n"
        "  -v, --verbose          also the raw messages of the package (on standard error)\n"
        "                         or of the plug-in (in the summary)\n"
        "  --accuracy E           warn when a backward error exceeds E (default 1e-12)\n"
        "  --strict               exit 1 when that warning is given\n"
        "  --spy FILE.svg|.png    picture of P*A*Q with its diagonal blocks outlined,\n"
        "                         beside the pattern of L+U\n"
        "  --solution FILE        x of the first A x = b as a Matrix Market array\n"
        "  --unmatched FILE       unmatched rows and columns of a structurally singular\n"
        "                         matrix, 1-based, one per line\n"
        "  --version              print the version and stop\n"
        "\n"
        "The package path (default) calls YB62AD, YB62BD and YB62CD with the controls,\n"
        "workspace sizes and growth the plug-in would use, so its figures are the\n"
        "plug-in's.  The backward error ||b-Ax||inf/(||A||inf ||x||inf + ||b||inf) is\n"
        "computed by the tool from the returned solution.  Files are written whole or\n"
        "not at all.\n"
        "\n"
        "Exit status: 0 success; 1 numerical failure (singular matrix, a failed\n"
        "factorization or solve; with --strict also a backward error above --accuracy);\n"
        "2 bad arguments, unreadable or malformed input, an output that cannot be\n"
        "written, unknown option or value out of range, plug-in not loadable.\n",
        default_plugin.c_str());
}

}  // namespace yb62::solve
