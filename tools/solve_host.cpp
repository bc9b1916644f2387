// Host side of yb62-solve: see solve_host.h.
#include "tools/solve_host.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace yb62::solve {
namespace {

// Texts handed out by the plug-in are copies made by the services library
// with the C allocator.
void free_text(char* text) { std::free(text); }

// Releases the text copies of an option record.
void free_info(ZEKOptionInfo& info) {
    // The name and description are copies for every kind of option. The value and allowed texts
    // are freed only for a text option, because the kind decides which part of the record is
    // meaningful.
    free_text(info.name);
    free_text(info.description);
    if (info.kind == ZEK_OPTION_TEXT) {
        free_text(info.text.value);
        free_text(info.text.allowed);
    }
    // Clearing the record drops the freed pointers, so a second free_info on it would only pass
    // nulls to free, which ignores them.
    info = ZEKOptionInfo{};
}

// Tries 1, 2, ... 17 significant digits and returns the first text that strtod turns back into v.
// For 0.1 the first attempt already gives "0.1", where 17 digits would print 0.10000000000000001.
std::string format_real(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    // Shortest text that reads back as the same value.
    for (int digits = 1; digits <= 17; ++digits) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
        // A NaN equals nothing, itself included, so for it the loop runs out and the 17-digit text
        // is returned.
        if (std::strtod(shorter, nullptr) == v) return shorter;
    }
    return text;
}

// Returns null for a null object or a refused interface. On success the caller owns a reference
// and must Release it, as the destructors of Plugin and LASystem do.
template <class T>
T* query(IUnknown* object, const ZEKIdentifier& id) {
    void* out = nullptr;
    if (object == nullptr || object->QueryInterface(id, &out) != 0) return nullptr;
    // The cast from void* is unchecked, so id must name the interface T itself.
    return static_cast<T*>(out);
}

}  // namespace

// Keeps the text as one message; the final newline is dropped because the
// summary prints one message per line.
void MessageLog::WriteMessage(const char* text) {
    // A null text is kept as an empty message. All trailing line ends are stripped, so "done\r\n"
    // is stored as "done".
    std::string t = text != nullptr ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    // Seconds on the steady clock have an arbitrary origin, so only differences between two
    // messages, or against another steady_clock reading, mean anything.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The phase is copied at arrival: set_phase has to come before the step whose messages it
    // should label, and a later change leaves stored messages alone.
    messages_.push_back({phase_, std::move(t), now});
}

// The code behind these Release calls lives in the loaded library. The body runs before the
// members are destroyed, so library_ is still open here. After a failed load some pointers are
// null, hence the tests.
Plugin::~Plugin() {
    if (utility_ != nullptr) utility_->Release();
    if (options_ != nullptr) options_->Release();
    if (factory_ != nullptr) factory_->Release();
}

// Loads the library as the framework does: every symbol resolved at load
// time, then the single exported entry point.
bool Plugin::load(const std::string& path, std::string& error) {
    if (!library_.open(path, true)) {
        error = "cannot load the plug-in " + path + ": " + library_.error();
        return false;
    }
    auto entry = reinterpret_cast<GetFactoryLASystemFunction>(library_.symbol("GetFactoryLASystem"));
    if (entry == nullptr) {
        error = "the plug-in " + path + " does not export GetFactoryLASystem";
        return false;
    }
    // The factory reference is kept in the member at once, so every later failure in load can
    // simply return and leave the release to the destructor.
    factory_ = entry();
    if (factory_ == nullptr) {
        error = "GetFactoryLASystem of " + path + " returned no factory";
        return false;
    }
    options_ = query<ZEKNumericSolverComponent>(factory_, IID_ZEKNumericSolverComponent);
    utility_ = query<ZEKUtilityComponent>(factory_, IID_ZEKUtilityComponent);
    if (options_ == nullptr || utility_ == nullptr) {
        error = "the factory of " + path + " does not answer its component interfaces";
        return false;
    }
    return true;
}

// Parses the value by the option's own kind and hands it to SetOptionValue;
// the plug-in decides about the range and the allowed texts.
bool Plugin::set_option(const std::string& setting, std::string& error) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c". Without an '=' the whole setting is the
    // name and the value is empty, which the numeric kinds refuse as malformed.
    const std::size_t eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    const std::string text = eq == std::string::npos ? "" : setting.substr(eq + 1);
    ZEKOptionInfo info{};
    // From here on info holds text copies, so every path out of the function has to pass through
    // free_info.
    if (options_->GetOptionInfo(name.c_str(), &info) != 0) {
        error = "unknown option '" + name + "' (names are case-sensitive; see --list-options)";
        return false;
    }
    ZEKOptionValue value{};
    bool parsed = true;
    char* end = nullptr;
    // strtoll reports overflow through errno and leaves it untouched on success, so an old error
    // must be cleared first.
    errno = 0;
    if (info.kind == ZEK_OPTION_INTEGER) {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be a number: "" consumes nothing and "12abc" stops at 'a'. A number
        // too big for 64 bits also ends up as "needs an integer", while 3000000000 parses and gets
        // the range message below.
        parsed = end != text.c_str() && *end == '\0' && errno == 0;
        // A value beyond the 32-bit range is out of range, not a wrapped one.
        if (parsed && (v < INT32_MIN || v > INT32_MAX)) {
            error = "option " + name + ": " + text + " is outside " + std::to_string(info.integer.min) + " to " +
                    std::to_string(info.integer.max);
            // Freed only after the message is built, since free_info also resets the bounds quoted
            // in it.
            free_info(info);
            return false;
        }
        value.i = static_cast<std::int32_t>(v);
    } else if (info.kind == ZEK_OPTION_REAL) {
        value.d = std::strtod(text.c_str(), &end);
        parsed = end != text.c_str() && *end == '\0';
    } else {
        // The value record takes a non-const pointer. It points into the local string, which
        // outlives the SetOptionValue call.
        value.s = const_cast<char*>(text.c_str());
    }
    if (!parsed) {
        error = "option " + name + " needs " + (info.kind == ZEK_OPTION_INTEGER ? "an integer" : "a real number") +
                ", got '" + text + "'";
        free_info(info);
        return false;
    }
    const std::int32_t result = options_->SetOptionValue(name.c_str(), info.kind, value);
    if (result == ZEK_OPTION_OUT_OF_RANGE) {
        if (info.kind == ZEK_OPTION_INTEGER)
            error = "option " + name + ": " + text + " is outside " + std::to_string(info.integer.min) + " to " +
                    std::to_string(info.integer.max);
        else
            error = "option " + name + ": " + text + " is outside " + format_real(info.real.min) + " to " +
                    format_real(info.real.max);
    } else if (result != 0) {
        // Any other nonzero code lands here, whatever the kind. The allowed list is quoted only
        // for a text option that has one.
        error = "option " + name + ": '" + text + "' is not one of " +
                (info.kind == ZEK_OPTION_TEXT && info.text.allowed != nullptr ? info.text.allowed : "the values") +
                " (code " + std::to_string(result) + ")";
    }
    free_info(info);
    return result == 0;
}

// Collects names first, then one record per name, copying everything into std::string so that
// nothing returned depends on the plug-in's texts. A failure to list names gives an empty result.
std::vector<OptionState> Plugin::options() const {
    std::vector<OptionState> out;
    const std::int32_t count = options_->GetOptionCount();
    if (count <= 0) return out;
    // Slots start as null, so one that the plug-in does not fill is skipped below.
    std::vector<char*> names(static_cast<std::size_t>(count), nullptr);
    if (options_->GetOptionNames(names.data()) != 0) return out;
    for (char* name : names) {
        ZEKOptionInfo info{};
        if (name != nullptr && options_->GetOptionInfo(name, &info) == 0) {
            OptionState s;
            s.name = name;
            s.kind = info.kind;
            s.description = info.description != nullptr ? info.description : "";
            if (info.kind == ZEK_OPTION_INTEGER) {
                // The number is kept beside its text so that callers need not parse it back.
                s.integer = info.integer.value;
                s.value = std::to_string(info.integer.value);
                s.bounds = std::to_string(info.integer.min) + " to " + std::to_string(info.integer.max);
            } else if (info.kind == ZEK_OPTION_REAL) {
                s.real = info.real.value;
                s.value = format_real(info.real.value);
                s.bounds = format_real(info.real.min) + " to " + format_real(info.real.max);
            } else {
                s.value = info.text.value != nullptr ? info.text.value : "";
                s.bounds = info.text.allowed != nullptr ? info.text.allowed : "";
            }
            out.push_back(std::move(s));
            free_info(info);
        }
        // Outside the if, because the name is owned here even when its record could not be read
        // and the option is left out.
        free_text(name);
    }
    return out;
}

// Returns 0 for an unknown option and for one of another kind, which a caller cannot tell from a
// stored 0.
std::int32_t Plugin::integer_option(const char* name) const {
    std::int32_t kind = 0;
    ZEKOptionValue v{};
    if (options_->GetOptionValue(name, &kind, &v) != 0) return 0;
    // Even an unwanted text value is a copy owned by this caller.
    if (kind == ZEK_OPTION_TEXT) free_text(v.s);
    return kind == ZEK_OPTION_INTEGER ? v.i : 0;
}

double Plugin::real_option(const char* name) const {
    std::int32_t kind = 0;
    ZEKOptionValue v{};
    if (options_->GetOptionValue(name, &kind, &v) != 0) return 0.0;
    if (kind == ZEK_OPTION_TEXT) free_text(v.s);
    return kind == ZEK_OPTION_REAL ? v.d : 0.0;
}

// A text option counts as set when it reads "Yes" in any case, as the LA
// system reads it.
bool Plugin::yes_option(const char* name) const {
    std::int32_t kind = 0;
    ZEKOptionValue v{};
    // The kind is tested before v.s is touched, because only a text option stores a pointer there.
    if (options_->GetOptionValue(name, &kind, &v) != 0 || kind != ZEK_OPTION_TEXT) return false;
    const bool yes = v.s != nullptr && strcasecmp(v.s, "Yes") == 0;
    free_text(v.s);
    return yes;
}

LASystem::~LASystem() {
    if (extended_ != nullptr) extended_->Release();
    if (system_ != nullptr) system_->Release();
}

// Only a.rows is passed as the dimension, so the matrix has to be square. The log is handed over
// by address and has to stay alive as long as the system may send messages.
std::int32_t LASystem::create(const Plugin& plugin, const mm::Triplets& a, MessageLog& log) {
    const std::int32_t result = plugin.factory()->CreateLASystem(
        a.rows, 0, static_cast<std::int32_t>(a.size()), a.row.data(), a.col.data(), &log, &system_);
    if (result != 0 || system_ == nullptr) {
        // Ensures the destructor does not release a pointer left by a failed call.
        system_ = nullptr;
        // A success code without an object becomes ZEK_FAILURE, so a return of 0 guarantees that
        // system_ is usable.
        return result != 0 ? result : ZEK_FAILURE;
    }
    // If the extended interface is missing, system_ stays set and the destructor releases it.
    extended_ = query<ZEKNumericLASystemExtended>(system_, IID_ZEKNumericLASystemExtended);
    return extended_ != nullptr ? 0 : ZEK_FAILURE;
}

// Needs a successful create, since neither pointer is tested. b and x must be different vectors: x
// is overwritten with zeros before b is read.
std::int32_t LASystem::solve(const std::vector<double>& b, std::vector<double>& x, bool transposed) {
    x.assign(b.size(), 0.0);
    const std::int32_t set = system_->SetRightHandSide(b.data());
    if (set != 0) return set;
    return transposed ? extended_->SolveTranspose(x.data()) : system_->Solve(x.data());
}

Statistics LASystem::statistics() const {
    Statistics s;
    extended_->GetStatistics(&s.analyses, &s.factorizations, &s.package_calls, &s.solves);
    return s;
}

// out is set to -1 before the call, so it does not keep a stale value if the plug-in refuses
// without writing.
bool LASystem::rank(std::int32_t& out) const {
    out = -1;
    return extended_->GetRank(&out) == 0;
}

bool LASystem::flops(std::int32_t& out) const {
    out = -1;
    return extended_->GetFlopCount(&out) == 0;
}

}  // namespace yb62::solve
