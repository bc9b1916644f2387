// Factory, interfaces and reference counting, seen from the framework's side.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_host.h"

namespace {

using namespace zek::test;

// ---------------------------------------------------------------------------
// Identifiers: the 16 bytes as they lie in memory.

struct IdentifierBytes {
    const char* name;
    // Points at the constant the plug-in is queried with, so the test reads that object's own
    // memory and not a copy built here.
    const ZEKIdentifier* id;
    // Expected bytes in address order, written independently of the structure's fields.
    unsigned char bytes[16];
};

// Both sides of the interface compare identifiers as raw memory, so these tables hold plain bytes.
// Writing them as field values would hide a wrong field width or byte order.
const IdentifierBytes kIdentifiers[] = {
    {"IUnknown", &IID_IUnknown, {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {"Factory",
     &IID_ZEKNumericLASystemFactory,
     {0x50, 0x0D, 0x69, 0xCF, 0xD1, 0x2F, 0xD3, 0x11, 0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}},
    {"NumericSolverComponent",
     &IID_ZEKNumericSolverComponent,
     {0x4B, 0x0D, 0x69, 0xCF, 0xD1, 0x2F, 0xD3, 0x11, 0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}},
    {"UtilityComponent",
     &IID_ZEKUtilityComponent,
     {0x4A, 0x0D, 0x69, 0xCF, 0xD1, 0x2F, 0xD3, 0x11, 0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}},
    {"LASystem",
     &IID_ZEKNumericLASystem,
     {0x4F, 0x0D, 0x69, 0xCF, 0xD1, 0x2F, 0xD3, 0x11, 0x96, 0xAA, 0x00, 0x60, 0x97, 0xB1, 0x42, 0x65}},
    {"LASystemExtended",
     &IID_ZEKNumericLASystemExtended,
     {0xE8, 0x67, 0x9B, 0x4D, 0xBD, 0xC3, 0x2F, 0x42, 0xB5, 0x8D, 0xD3, 0xA6, 0x67, 0x6B, 0xCD, 0x06}},
};

// Copies the 16 bytes out of each identifier and compares them as memory. Padding, reordered
// fields or a different byte order would all show here, though a comparison field by field could
// miss them.
TEST(Identifiers, LieInMemoryInTheStandardLittleEndianLayout) {
    for (const IdentifierBytes& entry : kIdentifiers) {
        unsigned char actual[16];
        std::memcpy(actual, entry.id, 16);
        EXPECT_EQ(std::memcmp(actual, entry.bytes, 16), 0) << entry.name;
    }
}

// ---------------------------------------------------------------------------
// Fixture: a factory and one LA system on a 3 x 3 pattern.

class Objects : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why both
    // pointers start as null and are tested there.
    void SetUp() override {
        factory = new_factory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->CreateLASystem(3, 0, 4, rows, cols, &handler, &system), 0);
        ASSERT_NE(system, nullptr);
    }
    // The system goes first because it holds a reference to the factory; in the other order the
    // factory's Release would return 1. Both must reach 0, so a test that forgets to release a
    // queried pointer fails here.
    void TearDown() override {
        if (system != nullptr) {
            EXPECT_EQ(system->Release(), 0);
        }
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
    }

    // The pattern has the four positions (1,1), (2,2), (3,3) and (1,3), counted from 1. The arrays
    // are members because the system refers to the host's index arrays, which therefore have to
    // live as long as it does.
    const int32_t rows[4] = {1, 2, 3, 1};
    const int32_t cols[4] = {1, 2, 3, 3};
    // Handed to the system by address, so it must outlive the system; TearDown releases the system
    // before the members are destroyed.
    RecordingHandler handler;
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericLASystem* system = nullptr;
};

// Which interface an object's pointer answers with, for each identifier.
struct Answer {
    // An identifier together with the part expected to answer it.
    const ZEKIdentifier* id;
    int part;  // index into the object's parts, -1 for E_NOINTERFACE
};

// Asks each part for each identifier and compares the returned address with the expected part, so
// the answer may not depend on the pointer asked. Three parts and six identifiers make 18 queries.
// The order of parts is what the part numbers in answers refer to.
void expect_answers(IUnknown* const* parts, int nparts, const Answer* answers, int nanswers, const char* what) {
    for (int from = 0; from < nparts; ++from) {
        for (int a = 0; a < nanswers; ++a) {
            // A recognisable address that is never followed. It shows whether a refusal wrote to
            // the output.
            void* out = reinterpret_cast<void*>(0x5a5a);
            const int32_t result = parts[from]->QueryInterface(*answers[a].id, &out);
            if (answers[a].part < 0) {
                EXPECT_EQ(result, ZEK_E_NOINTERFACE) << what << " from part " << from << ", identifier " << a;
                EXPECT_EQ(out, reinterpret_cast<void*>(0x5a5a)) << "out must stay untouched";
            } else {
                EXPECT_EQ(result, 0) << what << " from part " << from << ", identifier " << a;
                EXPECT_EQ(out, static_cast<void*>(parts[answers[a].part]))
                    << what << " from part " << from << ", identifier " << a;
                // A successful query adds a reference, which is given back at once so that the
                // caller's count comparison holds. After a refusal out still holds the marker
                // address and must not be called.
                if (result == 0) static_cast<IUnknown*>(out)->Release();
            }
        }
    }
}

// The two queries made here stay referenced until the end, so the count is compared with the value
// read after them, not with 1.
TEST_F(Objects, FactoryAnswersItsIdentifiersFromEveryPointer) {
    auto* solver = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    auto* utility = query<ZEKUtilityComponent>(factory, IID_ZEKUtilityComponent);
    ASSERT_NE(solver, nullptr);
    ASSERT_NE(utility, nullptr);
    // Three distinct parts of one object.
    EXPECT_NE(static_cast<void*>(solver), static_cast<void*>(factory));
    EXPECT_NE(static_cast<void*>(utility), static_cast<void*>(factory));
    EXPECT_NE(static_cast<void*>(utility), static_cast<void*>(solver));
    EXPECT_EQ(solver->GetOptionCount(), 13);
    EXPECT_STREQ(utility->GetIdentifier(), "_ZEK_YB62");

    // IID_IUnknown maps to part 2, the utility part, from all three pointers. A host that compares
    // objects by their IUnknown address depends on getting the same one each time.
    IUnknown* parts[] = {factory, solver, utility};
    const Answer answers[] = {{&IID_ZEKNumericLASystemFactory, 0}, {&IID_ZEKNumericSolverComponent, 1},
                              {&IID_ZEKUtilityComponent, 2},        {&IID_IUnknown, 2},
                              {&IID_ZEKNumericLASystem, -1},        {&IID_ZEKNumericLASystemExtended, -1}};
    const int32_t before = count_of(factory);
    expect_answers(parts, 3, answers, 6, "factory");
    EXPECT_EQ(count_of(factory), before) << "answers and refusals leave the count as it was";
    solver->Release();
    utility->Release();
}

// The same check as for the factory, with four parts and 24 queries. The factory's identifier is
// refused, because the system holds the factory but is not a part of it.
TEST_F(Objects, LASystemAnswersItsIdentifiersFromEveryPointer) {
    auto* extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
    auto* solver = query<ZEKNumericSolverComponent>(system, IID_ZEKNumericSolverComponent);
    auto* utility = query<ZEKUtilityComponent>(system, IID_ZEKUtilityComponent);
    ASSERT_NE(extended, nullptr);
    ASSERT_NE(solver, nullptr);
    ASSERT_NE(utility, nullptr);
    EXPECT_EQ(extended->ReservedOperation(nullptr, nullptr), 12);
    EXPECT_EQ(solver->GetOptionCount(), 13);
    EXPECT_STREQ(utility->GetDescription(), "ZEK LA solver YB62");

    // The LA system's component is its own, not the factory's.
    auto* factory_solver = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    // Options set through the system's component and through the factory's go to different
    // objects, so the two addresses must differ.
    EXPECT_NE(static_cast<void*>(solver), static_cast<void*>(factory_solver));
    factory_solver->Release();

    IUnknown* parts[] = {system, extended, solver, utility};
    const Answer answers[] = {{&IID_ZEKNumericLASystem, 0},     {&IID_ZEKNumericLASystemExtended, 1},
                              {&IID_ZEKNumericSolverComponent, 2}, {&IID_ZEKUtilityComponent, 3},
                              {&IID_IUnknown, 3},                   {&IID_ZEKNumericLASystemFactory, -1}};
    const int32_t before = count_of(system);
    expect_answers(parts, 4, answers, 6, "LA system");
    EXPECT_EQ(count_of(system), before);
    extended->Release();
    solver->Release();
    utility->Release();
}

TEST_F(Objects, UnknownIdentifiersAndNullOutputs) {
    ZEKIdentifier near_miss = IID_ZEKNumericLASystem;
    // Flipping the lowest bit of the final byte catches a comparison that stops before all 16
    // bytes are read.
    near_miss.data4[7] ^= 1;  // one bit off in the last byte
    void* out = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(system->QueryInterface(near_miss, &out), ZEK_E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x77));
    near_miss = IID_ZEKNumericLASystemFactory;
    near_miss.data1 ^= 0x80000000u;  // first byte order matters
    EXPECT_EQ(factory->QueryInterface(near_miss, &out), ZEK_E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x77));
    // A null output pointer is refused without touching the count.
    const int32_t before = count_of(system);
    // The identifiers here are ones the objects do answer, so the refusal can come only from the
    // null output. A reference added before that check would be lost, which the count comparison
    // reveals.
    EXPECT_EQ(system->QueryInterface(IID_ZEKNumericLASystem, nullptr), ZEK_E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_ZEKNumericLASystemFactory, nullptr), ZEK_E_POINTER);
    EXPECT_EQ(count_of(system), before);
}

// References may be taken through one pointer and returned through another. The count runs 2, 1,
// 2, 3, 4, 3, 2, 1, 2, 1 and must end at 1, or the Release in TearDown would not return 0.
TEST_F(Objects, AllPointersOfAnObjectShareOneCount) {
    EXPECT_EQ(system->AddRef(), 2);
    EXPECT_EQ(system->Release(), 1);
    auto* unknown = query<IUnknown>(system, IID_IUnknown);  // count 2
    auto* extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);  // 3
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(extended, nullptr);
    EXPECT_NE(static_cast<void*>(unknown), static_cast<void*>(system));
    EXPECT_EQ(unknown->AddRef(), 4);
    EXPECT_EQ(extended->Release(), 3);
    EXPECT_EQ(system->Release(), 2);
    EXPECT_EQ(unknown->Release(), 1);
    EXPECT_EQ(unknown->AddRef(), 2);
    EXPECT_EQ(extended->Release(), 1);  // the fixture's reference is the last
}

// Follows the factory's count through an early release by the host. It goes 1, 2, 3 as the two
// systems are created, and to 4 with the queried component.
TEST(Lifetime, TheFactoryOutlivesItsLASystems) {
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(count_of(factory), 1);
    const int32_t rows[2] = {1, 2}, cols[2] = {1, 2};
    RecordingHandler handler;
    ZEKNumericLASystem* first = nullptr;
    ZEKNumericLASystem* second = nullptr;
    ASSERT_EQ(factory->CreateLASystem(2, 0, 2, rows, cols, &handler, &first), 0);
    EXPECT_EQ(count_of(first), 1);
    EXPECT_EQ(count_of(factory), 2) << "each LA system holds the factory";
    ASSERT_EQ(factory->CreateLASystem(2, 0, 2, rows, cols, &handler, &second), 0);
    EXPECT_EQ(count_of(factory), 3);

    // The host lets go of the factory first; it stays alive for its systems.
    auto* solver = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    // Four references become three here and two after the component's release, one for each
    // system. From then on the host holds no factory reference and must not use its pointer.
    EXPECT_EQ(factory->Release(), 3);
    EXPECT_EQ(solver->Release(), 2);
    EXPECT_EQ(first->Release(), 0);
    // The second system still works with the factory it reads options from.
    auto* extended = query<ZEKNumericLASystemExtended>(second, IID_ZEKNumericLASystemExtended);
    ASSERT_NE(extended, nullptr);
    int32_t a = -1, f = -1, c = -1, s = -1;
    EXPECT_EQ(extended->GetStatistics(&a, &f, &c, &s), 0);
    extended->Release();
    EXPECT_EQ(second->Release(), 0);  // and the factory goes with it (the sanitizer run checks the storage)
    EXPECT_TRUE(handler.writes.empty());
}

TEST(Lifetime, EveryCallCreatesANewFactory) {
    ZEKNumericLASystemFactory* a = new_factory();
    ZEKNumericLASystemFactory* b = new_factory();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    auto* sa = query<ZEKNumericSolverComponent>(a, IID_ZEKNumericSolverComponent);
    auto* sb = query<ZEKNumericSolverComponent>(b, IID_ZEKNumericSolverComponent);
    // Changes the option in one factory alone. The other must still report PrintLevel as 0, the
    // default.
    EXPECT_EQ(sa->SetOptionValue("PrintLevel", ZEK_OPTION_INTEGER, int_value(3)), 0);
    int32_t kind = -1;
    ZEKOptionValue value{};
    EXPECT_EQ(sb->GetOptionValue("PrintLevel", &kind, &value), 0);
    EXPECT_EQ(value.i, 0) << "factories do not share their tables";
    sa->Release();
    sb->Release();
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);
}

TEST_F(Objects, UtilityTexts) {
    auto* utility = query<ZEKUtilityComponent>(system, IID_ZEKUtilityComponent);
    ASSERT_NE(utility, nullptr);
    EXPECT_STREQ(utility->GetIdentifier(), "_ZEK_YB62");
    EXPECT_STREQ(utility->GetDescription(), "ZEK LA solver YB62");
    // The version is checked only for a length of 1 to 31 characters, so a new version needs no
    // change here. Getting the same address twice means the caller does not own the text and must
    // not free it.
    const char* version = utility->GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_GT(std::strlen(version), 0u);
    EXPECT_LT(std::strlen(version), 32u);
    EXPECT_EQ(utility->GetVersion(), version) << "the text belongs to the object";
    utility->Release();
}

TEST(CreateLASystem, BadArgumentsDoNotCrash) {
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    const int32_t rows[1] = {1}, cols[1] = {1};
    RecordingHandler handler;
    // Without an output pointer there is nowhere to return the object, so the call fails and the
    // factory's count stays at 1.
    EXPECT_EQ(factory->CreateLASystem(1, 0, 1, rows, cols, &handler, nullptr), ZEK_FAILURE);
    EXPECT_EQ(count_of(factory), 1) << "nothing was created";

    // A null handler: the system works and drops its messages.
    ZEKNumericLASystem* quiet = nullptr;
    ASSERT_EQ(factory->CreateLASystem(1, 12345, 1, rows, cols, nullptr, &quiet), 0);
    auto* extended = query<ZEKNumericLASystemExtended>(quiet, IID_ZEKNumericLASystemExtended);
    // GetDeterminantSign refuses and leaves the output at 77, unlike GetRank, which writes -1 when
    // it refuses.
    int32_t sign = 77;
    EXPECT_EQ(extended->GetDeterminantSign(&sign), ZEK_FAILURE);
    EXPECT_EQ(sign, 77);
    EXPECT_EQ(quiet->Factorize(nullptr), ZEK_FAILURE) << "null values with NE > 0";
    extended->Release();
    EXPECT_EQ(quiet->Release(), 0);

    // Negative sizes make an object too; the package rejects them later.
    ZEKNumericLASystem* odd = nullptr;
    // Creation accepts an order of -5 and -3 entries with null index arrays. The object must still
    // refuse null vectors and be released normally.
    ASSERT_EQ(factory->CreateLASystem(-5, 0, -3, nullptr, nullptr, &handler, &odd), 0);
    EXPECT_EQ(odd->SetRightHandSide(nullptr), ZEK_FAILURE);
    EXPECT_EQ(odd->Solve(nullptr), ZEK_FAILURE);
    EXPECT_EQ(odd->Release(), 0);
    EXPECT_EQ(factory->Release(), 0);
}

// The requested length is 100 x 30 000 000 = 3 000 000 000, above the 32-bit limit of 2 147 483
// 647. Creation must report this instead of working with a wrapped length.
TEST(CreateLASystem, AWorkspaceBeyondTheThirtyTwoBitRangeIsRefused) {
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    auto* solver = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    ASSERT_EQ(solver->SetOptionValue("InitialFactor", ZEK_OPTION_REAL, real_value(100.0)), 0);
    solver->Release();
    // 100 x 30 000 000 entries does not fit a 32-bit length; the index
    // arrays are never read at creation.
    RecordingHandler handler;
    // One element is enough in place of 30 000 000, and would expose creation if it did read the
    // index arrays, at least in a run with memory checks.
    const int32_t dummy[1] = {1};
    // A non-null start value, so the null found afterwards must have been written by the failed
    // creation.
    ZEKNumericLASystem* system = reinterpret_cast<ZEKNumericLASystem*>(0x1);
    EXPECT_EQ(factory->CreateLASystem(1000, 0, 30000000, dummy, dummy, &handler, &system), ZEK_FAILURE);
    EXPECT_EQ(system, nullptr);
    ASSERT_EQ(handler.writes.size(), 1u);
    EXPECT_NE(handler.writes[0].find("ZEK_YB62:ERROR"), std::string::npos);
    EXPECT_TRUE(handler.events.size() == 1) << "no EndMessage after a creation failure";
    // A half-built system must give back its reference to the factory, or the count would be 2 and
    // the last Release would not free it.
    EXPECT_EQ(count_of(factory), 1);
    EXPECT_EQ(factory->Release(), 0);
}

// ---------------------------------------------------------------------------
// Slot order: the framework calls operations by their place in the virtual
// table.  These calls go through raw slots, numbered as the framework
// numbers them, independently of the class declarations.

using Slot = void*;
// The calling convention of a virtual member function, for calling a slot
// through a plain function pointer: on 32-bit Windows `this` travels in ECX
// (thiscall); elsewhere it is the first argument.
#if defined(_WIN32) && defined(__i386__)
#define ZEK_SLOT_CALL __attribute__((thiscall))
#else
#define ZEK_SLOT_CALL
#endif
// Reads the table pointer stored at the start of the interface and picks one entry. Each part of
// an object has its own table, so the pointer must be the one queried for that interface.
Slot slot(void* interface_pointer, int index) { return (*static_cast<Slot**>(interface_pointer))[index]; }

// Slots 0 to 2 belong to QueryInterface, AddRef and Release, so an interface's own operations
// start at 3. Inserting or reordering virtual functions would move the later ones and break hosts
// that are already built.
TEST_F(Objects, OperationsSitInTheFrameworksSlots) {
    auto* utility = query<ZEKUtilityComponent>(factory, IID_ZEKUtilityComponent);
    auto* solver = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    auto* extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);

    using Text = const char* (ZEK_SLOT_CALL*)(void*);
    EXPECT_STREQ(reinterpret_cast<Text>(slot(utility, 4))(utility), "_ZEK_YB62");           // GetIdentifier
    EXPECT_STREQ(reinterpret_cast<Text>(slot(utility, 5))(utility), "ZEK LA solver YB62");  // GetDescription
    using Count = int32_t (ZEK_SLOT_CALL*)(void*);
    EXPECT_EQ(reinterpret_cast<Count>(slot(solver, 3))(solver), 13);  // GetOptionCount
    using AddRef = int32_t (ZEK_SLOT_CALL*)(void*);
    // AddRef and Release: host, LA system, the two queries, then this one.
    EXPECT_EQ(reinterpret_cast<AddRef>(slot(solver, 1))(solver), 5);
    EXPECT_EQ(reinterpret_cast<AddRef>(slot(solver, 2))(solver), 4);

    using Statistics = int32_t (ZEK_SLOT_CALL*)(void*, int32_t*, int32_t*, int32_t*, int32_t*);
    // Starting each counter at 9 makes a sum of 0 show that the call overwrote them, as a wrong
    // slot would hardly do.
    int32_t a = 9, f = 9, c = 9, s = 9;
    EXPECT_EQ(reinterpret_cast<Statistics>(slot(extended, 3))(extended, &a, &f, &c, &s), 0);  // GetStatistics
    EXPECT_EQ(a + f + c + s, 0);
    using Rank = int32_t (ZEK_SLOT_CALL*)(void*, int32_t*);
    int32_t rank = 9;
    EXPECT_EQ(reinterpret_cast<Rank>(slot(extended, 7))(extended, &rank), ZEK_FAILURE);  // GetRank
    EXPECT_EQ(rank, -1);
    using Reserved = int32_t (ZEK_SLOT_CALL*)(void*, void*, void*);
    // The reserved operation returns 12 in slot 8, which holds the place of the sixth own
    // operation.
    EXPECT_EQ(reinterpret_cast<Reserved>(slot(extended, 8))(extended, nullptr, nullptr), 12);  // sixth own
    using Force = int32_t (ZEK_SLOT_CALL*)(void*);
    EXPECT_EQ(reinterpret_cast<Force>(slot(extended, 6))(extended), 0);  // ForceRePivot
    using Rhs = int32_t (ZEK_SLOT_CALL*)(void*, const double*);
    EXPECT_EQ(reinterpret_cast<Rhs>(slot(system, 4))(system, nullptr), ZEK_FAILURE);  // SetRightHandSide

    // These references must be returned here, because TearDown expects its own releases to bring
    // both counts to 0.
    utility->Release();
    solver->Release();
    extended->Release();
}

TEST(Exports, OnlyTheEntryPointIsVisible) {
    auto& library = plugin_library();
    // This lookup has to succeed first. It shows that the library is loaded, so a null below means
    // a hidden name and not a failed load.
    EXPECT_NE(library.symbol("GetFactoryLASystem"), nullptr);
    // The list mixes package routines with mangled C++ names of the plug-in's own functions. An
    // exported name of either kind could clash with the same name elsewhere in the host process.
    for (const char* hidden : {"YB62ID", "WT83AD", "_ZN14ZEKYB62Factory14CreateLASystemEiiiPKiS1_P17ZEKMessageHandlerPP18ZEKNumericLASystem",
                               "_Z12read_optionsP25ZEKNumericSolverComponentR11OptionCachePiPdS3_"})
        EXPECT_EQ(library.symbol(hidden), nullptr) << hidden;
}

}  // namespace
