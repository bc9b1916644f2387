// The framework's interfaces, as abstract classes in COM layout.
//
// Every interface starts with the three IUnknown operations (QueryInterface,
// AddRef, Release), followed by its own operations in a fixed slot order:
// the framework calls them by position in the virtual table, so the order of
// the declarations below is part of the binary contract.  The interfaces
// have no virtual destructors (a destructor would take a slot); objects are
// destroyed through Release.  Interfaces are identified by 16-byte
// identifiers in the usual layout: a 32-bit, two 16-bit fields stored
// little-endian, then eight bytes; they are compared as raw bytes.
#pragma once

#include <cstdint>
#include <cstring>

struct ZEKIdentifier {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(ZEKIdentifier) == 16, "identifiers are 16 bytes");

inline bool operator==(const ZEKIdentifier& a, const ZEKIdentifier& b) {
    return std::memcmp(&a, &b, sizeof(ZEKIdentifier)) == 0;
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr ZEKIdentifier IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                               {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {CF690D50-2FD1-11D3-96AA-006097B14265}
inline constexpr ZEKIdentifier IID_ZEKNumericLASystemFactory = {
    0xCF690D50, 0x2FD1, 0x11D3, {0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}};
// {CF690D4B-2FD1-11D3-96AA-006097B14265}
inline constexpr ZEKIdentifier IID_ZEKNumericSolverComponent = {
    0xCF690D4B, 0x2FD1, 0x11D3, {0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}};
// {CF690D4A-2FD1-11D3-96AA-006097B14265}
inline constexpr ZEKIdentifier IID_ZEKUtilityComponent = {
    0xCF690D4A, 0x2FD1, 0x11D3, {0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}};
// {CF690D4F-2FD1-11D3-96AA-006097B14265}
inline constexpr ZEKIdentifier IID_ZEKNumericLASystem = {
    0xCF690D4F, 0x2FD1, 0x11D3, {0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}};
// {4D9B67E8-C3BD-422F-B58D-D3A6676BCD06}
inline constexpr ZEKIdentifier IID_ZEKNumericLASystemExtended = {
    0x4D9B67E8, 0xC3BD, 0x422F, {0xB5, 0x8D, 0xD3, 0xA6, 0x67, 0x6B, 0xCD, 0x06}};

// Result codes shared by the interfaces.
inline constexpr int32_t ZEK_OK = 0;
inline constexpr int32_t ZEK_FAILURE = -15;
inline constexpr int32_t ZEK_OPTION_OUT_OF_RANGE = -10;
inline constexpr int32_t ZEK_UNKNOWN_OPTION = -11;
// SetOptionValue with a kind argument other than the option's own kind.
inline constexpr int32_t ZEK_OPTION_WRONG_KIND = -13;
inline constexpr int32_t ZEK_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t ZEK_E_POINTER = static_cast<int32_t>(0x80004003u);

// Option kinds.
inline constexpr int32_t ZEK_OPTION_INTEGER = 0;
inline constexpr int32_t ZEK_OPTION_REAL = 1;
inline constexpr int32_t ZEK_OPTION_TEXT = 2;

// One option value: an integer (first four bytes), a double or a text.
union ZEKOptionValue {
    int32_t i;
    double d;
    char* s;
};
static_assert(sizeof(ZEKOptionValue) == 8, "an option value is an 8-byte cell");

// Description of one option; the texts are copies the caller frees with
// ZEKServices::FreeString.  Only the group of the record's kind is meaningful.
struct ZEKOptionInfo {
    char* name;
    char* description;
    int32_t kind;
    union {
        struct {
            int32_t min;
            int32_t max;
            int32_t value;
        } integer;
        struct {
            double min;
            double max;
            double value;
        } real;
        struct {
            char* value;
            char* allowed;
        } text;
    };
};

// The framework's message sink: one WriteMessage per message or relayed
// line, then EndMessage.  Not reference-counted.
class ZEKMessageHandler {
public:
    virtual void WriteMessage(const char* text) = 0;
    virtual void EndMessage() = 0;

protected:
    ~ZEKMessageHandler() = default;
};

class IUnknown {
public:
    virtual int32_t QueryInterface(const ZEKIdentifier& id, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class ZEKNumericLASystem;

class ZEKNumericLASystemFactory : public IUnknown {
public:
    // Creates an LA system for the n x n matrix whose nnz entries sit at
    // (rows[k], cols[k]), 1-based; `spare` is not read.  The index arrays
    // and the handler are referenced, not copied.
    virtual int32_t CreateLASystem(int32_t n, int32_t spare, int32_t nnz, const int32_t* rows,
                                   const int32_t* cols, ZEKMessageHandler* handler,
                                   ZEKNumericLASystem** out) = 0;

protected:
    ~ZEKNumericLASystemFactory() = default;
};

class ZEKNumericSolverComponent : public IUnknown {
public:
    virtual int32_t GetOptionCount() = 0;
    virtual int32_t GetOptionNames(char** names) = 0;
    virtual int32_t GetOptionInfo(const char* name, ZEKOptionInfo* info) = 0;
    virtual int32_t GetOptionValue(const char* name, int32_t* kind, ZEKOptionValue* value) = 0;
    virtual int32_t SetOptionValue(const char* name, int32_t kind, ZEKOptionValue value) = 0;

protected:
    ~ZEKNumericSolverComponent() = default;
};

class ZEKUtilityComponent : public IUnknown {
public:
    virtual const char* GetVersion() = 0;
    virtual const char* GetIdentifier() = 0;
    virtual const char* GetDescription() = 0;

protected:
    ~ZEKUtilityComponent() = default;
};

class ZEKNumericLASystem : public IUnknown {
public:
    virtual int32_t Factorize(const double* values) = 0;
    virtual int32_t SetRightHandSide(const double* b) = 0;
    virtual int32_t Solve(double* x) = 0;

protected:
    ~ZEKNumericLASystem() = default;
};

class ZEKNumericLASystemExtended : public IUnknown {
public:
    virtual int32_t GetStatistics(int32_t* analyses, int32_t* factorizations, int32_t* package_calls,
                                  int32_t* solves) = 0;
    virtual int32_t GetFlopCount(int32_t* flops) = 0;
    virtual int32_t GetDeterminantSign(int32_t* sign) = 0;
    virtual int32_t ForceRePivot() = 0;
    virtual int32_t GetRank(int32_t* rank) = 0;
    // The sixth operation has no fixed meaning; it is answered with 12.
    virtual int32_t ReservedOperation(void* first, void* second) = 0;
    virtual int32_t SolveTranspose(double* x) = 0;

protected:
    ~ZEKNumericLASystemExtended() = default;
};

// The plug-in's single exported function.
extern "C" {
typedef ZEKNumericLASystemFactory* (*GetFactoryLASystemFunction)();
}
