// The host side of yb62-solve: loading the plug-in the way the solver
// framework does, its options, an LA system, and a message handler that
// keeps everything the plug-in says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "plugin/host_interfaces.h"
#include "tools/matrix_market.h"

namespace yb62::solve {

// One message from the plug-in and the phase of the run it arrived in.
struct Message {
    std::string phase;
    std::string text;     // without its final newline
    double seconds = 0.0; // when it arrived, on the steady clock's scale
};

// Keeps every WriteMessage text, tagged with the phase set last.
class MessageLog : public ZEKMessageHandler {
public:
    void set_phase(const std::string& phase) { phase_ = phase; }
    void WriteMessage(const char* text) override;
    void EndMessage() override {}
    const std::vector<Message>& messages() const { return messages_; }

private:
    std::string phase_;
    std::vector<Message> messages_;
};

// An option as the factory reports it.
struct OptionState {
    std::string name;
    std::int32_t kind = 0;  // ZEK_OPTION_INTEGER, _REAL or _TEXT
    std::string value;      // as text
    std::string bounds;     // "min to max", or the allowed-values list
    std::string description;
    std::int32_t integer = 0;
    double real = 0.0;
};

// The loaded plug-in with its factory and the factory's components.
class Plugin {
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    // Loads `path` with every symbol resolved, calls GetFactoryLASystem and
    // asks the factory for its components.  False with `error` set on failure.
    bool load(const std::string& path, std::string& error);

    // Sets one "Name=Value" option on the factory.  False with a one-line
    // `error` for an unknown name, a malformed value or a refused one.
    bool set_option(const std::string& setting, std::string& error);

    // Every option with its current value, in the factory's order.
    std::vector<OptionState> options() const;
    // Current value of one option (integer, real, or text compared with
    // "Yes" without regard to case).
    std::int32_t integer_option(const char* name) const;
    double real_option(const char* name) const;
    bool yes_option(const char* name) const;

    ZEKNumericLASystemFactory* factory() const { return factory_; }
    std::string identifier() const { return utility_ ? utility_->GetIdentifier() : ""; }
    std::string description() const { return utility_ ? utility_->GetDescription() : ""; }
    std::string version() const { return utility_ ? utility_->GetVersion() : ""; }

private:
    zek::platform::DynamicLibrary library_;  // closed last
    ZEKNumericLASystemFactory* factory_ = nullptr;
    ZEKNumericSolverComponent* options_ = nullptr;
    ZEKUtilityComponent* utility_ = nullptr;
};

// Counters of GetStatistics.
struct Statistics {
    std::int32_t analyses = 0, factorizations = 0, package_calls = 0, solves = 0;
};

// One LA system over a fixed pattern.  The pattern arrays must outlive it
// (the plug-in references them).
class LASystem {
public:
    LASystem() = default;
    LASystem(const LASystem&) = delete;
    LASystem& operator=(const LASystem&) = delete;
    ~LASystem();

    // CreateLASystem on the factory; returns its status (0 on success).
    std::int32_t create(const Plugin& plugin, const mm::Triplets& a, MessageLog& log);

    std::int32_t factorize(const double* values) { return system_->Factorize(values); }
    // SetRightHandSide, then Solve (A x = b) or SolveTranspose (A' x = b).
    std::int32_t solve(const std::vector<double>& b, std::vector<double>& x, bool transposed);
    Statistics statistics() const;
    // GetRank and GetFlopCount: false when the plug-in does not answer.
    bool rank(std::int32_t& out) const;
    bool flops(std::int32_t& out) const;

private:
    ZEKNumericLASystem* system_ = nullptr;
    ZEKNumericLASystemExtended* extended_ = nullptr;
};

}  // namespace yb62::solve
