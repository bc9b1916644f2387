// The plug-in's entry point, its factory, and the two component parts that
// every object of the plug-in carries.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/host_interfaces.h"
#include "plugin/param_table.h"

// Version, identifier and description texts, and the single reference
// count of the object this part is embedded in.  Release destroys the whole
// object through the virtual destructor when the count returns to 0.  The
// count is atomic: LA systems of one factory, used on different threads,
// hold and release the factory's count at the same time.
class YB62_UtilityComponent : public ZEKUtilityComponent {
public:
    YB62_UtilityComponent();

    const char* GetVersion() override;
    const char* GetIdentifier() override;
    const char* GetDescription() override;
    virtual ~YB62_UtilityComponent();

protected:
    int32_t add_reference();
    int32_t release_reference();

private:
    std::atomic<int32_t> m_refCount;
    char m_version[32];
};

// The option table part: owns a table with the plug-in's options at their
// defaults and forwards the five option operations to it.
class YB62_NumericSolverComponent : public ZEKNumericSolverComponent, public YB62_UtilityComponent {
public:
    YB62_NumericSolverComponent();

    int32_t GetOptionCount() override;
    int32_t GetOptionNames(char** names) override;
    int32_t GetOptionInfo(const char* name, ZEKOptionInfo* info) override;
    int32_t GetOptionValue(const char* name, int32_t* kind, ZEKOptionValue* value) override;
    int32_t SetOptionValue(const char* name, int32_t kind, ZEKOptionValue value) override;

private:
    ZEKParamTable m_table;
};

// The factory the framework receives from GetFactoryLASystem.  Its option
// table governs every LA system it creates.
class ZEKYB62Factory final : public ZEKNumericLASystemFactory, public YB62_NumericSolverComponent {
public:
    ZEKYB62Factory() = default;

    // Answers, in this order: the factory interface, the numeric-solver
    // component, the utility component and IUnknown (both with the utility
    // part).  Anything else: E_NOINTERFACE with `out` untouched; a null
    // `out` gives E_POINTER.
    int32_t QueryInterface(const ZEKIdentifier& id, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;

    // Creates a ZEKYB62 and stores its LA-system interface (count 1) in
    // `out`.  On failure `out` gets null, the handler the out-of-memory text,
    // and the result is -15.  A null `out` gives -15 and creates nothing.
    int32_t CreateLASystem(int32_t n, int32_t spare, int32_t nnz, const int32_t* rows, const int32_t* cols,
                           ZEKMessageHandler* handler, ZEKNumericLASystem** out) override;
};

// Creates a new factory with a count of 1 and returns its factory interface.
extern "C"
#if defined(_WIN32)
    __declspec(dllexport)
#else
    __attribute__((visibility("default")))
#endif
    ZEKNumericLASystemFactory* GetFactoryLASystem();
