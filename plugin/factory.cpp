// Entry point, factory and component parts: see factory.h.
#include "plugin/factory.h"

#include <new>
#include <stdexcept>

#include "platform/zek_services.h"
#include "plugin/la_system.h"

// The count starts at 0, not 1: whoever creates the object must call AddRef before handing it out,
// as CreateLASystem and GetFactoryLASystem do.
YB62_UtilityComponent::YB62_UtilityComponent() : m_refCount(0), m_version{} {
    ZEKServices::GetDLLVersionNumber("zek_YB62.dll", m_version);
    // The services fill at most 32 characters; keep the text terminated.
    m_version[sizeof m_version - 1] = '\0';
}

YB62_UtilityComponent::~YB62_UtilityComponent() = default;

const char* YB62_UtilityComponent::GetVersion() { return m_version; }
const char* YB62_UtilityComponent::GetIdentifier() { return "_ZEK_YB62"; }
const char* YB62_UtilityComponent::GetDescription() { return "ZEK LA solver YB62"; }

// fetch_add returns the count before the addition, so the first reference turns 0 into 1 and 1 is
// returned.
int32_t YB62_UtilityComponent::add_reference() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The release that takes the count to 0 sees every write the other holders
// made before their releases, and only it destroys the object.
int32_t YB62_UtilityComponent::release_reference() {
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // After the delete only the local `count` may be used, since m_refCount is gone with the
    // object.
    if (count == 0) delete this;
    return count;
}

YB62_NumericSolverComponent::YB62_NumericSolverComponent() { add_plugin_options(m_table); }

int32_t YB62_NumericSolverComponent::GetOptionCount() { return m_table.GetOptionCount(); }
int32_t YB62_NumericSolverComponent::GetOptionNames(char** names) { return m_table.GetOptionNames(names); }
int32_t YB62_NumericSolverComponent::GetOptionInfo(const char* name, ZEKOptionInfo* info) {
    return m_table.GetOptionInfo(name, info);
}
int32_t YB62_NumericSolverComponent::GetOptionValue(const char* name, int32_t* kind, ZEKOptionValue* value) {
    return m_table.GetOptionValue(name, kind, value);
}
int32_t YB62_NumericSolverComponent::SetOptionValue(const char* name, int32_t kind, ZEKOptionValue value) {
    return m_table.SetOptionValue(name, kind, value);
}

// The object holds three separate IUnknown bases, one per interface, each with its own virtual
// table. Each cast therefore picks the subobject whose slots the caller expects before the address
// becomes a void pointer. IUnknown is answered with the utility part each time, so callers can
// compare those pointers to tell whether two interfaces belong to one object.
int32_t ZEKYB62Factory::QueryInterface(const ZEKIdentifier& id, void** out) {
    if (out == nullptr) return ZEK_E_POINTER;
    void* answer = nullptr;
    if (id == IID_ZEKNumericLASystemFactory)
        answer = static_cast<ZEKNumericLASystemFactory*>(this);
    else if (id == IID_ZEKNumericSolverComponent)
        answer = static_cast<ZEKNumericSolverComponent*>(this);
    else if (id == IID_ZEKUtilityComponent || id == IID_IUnknown)
        answer = static_cast<ZEKUtilityComponent*>(this);
    else
        return ZEK_E_NOINTERFACE;
    *out = answer;
    AddRef();
    return ZEK_OK;
}

// This one override serves the AddRef slot of all three interface bases, so references taken
// through different interfaces share one count.
int32_t ZEKYB62Factory::AddRef() { return add_reference(); }
int32_t ZEKYB62Factory::Release() { return release_reference(); }

int32_t ZEKYB62Factory::CreateLASystem(int32_t n, int32_t spare, int32_t nnz, const int32_t* rows,
                                       const int32_t* cols, ZEKMessageHandler* handler, ZEKNumericLASystem** out) {
    if (out == nullptr) return ZEK_FAILURE;
    ZEKYB62* system = nullptr;
    const char* failure = nullptr;
    try {
        // If the constructor throws, the new expression frees the storage and `system` stays null,
        // which is what the test below relies on.
        system = new ZEKYB62(n, spare, nnz, rows, cols, handler, this);
    } catch (const std::length_error&) {
        failure = "ZEK_YB62:ERROR, workspace beyond the 32-bit range in CreateLASystem\n";
    } catch (...) {
        failure = "ZEK_YB62:ERROR, out of memory in CreateLASystem\n";
    }
    // A null `system` means one of the handlers ran, so `failure` is set here.
    if (system == nullptr) {
        *out = nullptr;
        if (handler != nullptr) handler->WriteMessage(failure);
        return ZEK_FAILURE;
    }
    *out = static_cast<ZEKNumericLASystem*>(system);
    // Raises the new system's count from 0 to the 1 that the caller owns and gives back with
    // Release.
    system->AddRef();
    return ZEK_OK;
}

ZEKNumericLASystemFactory* GetFactoryLASystem() {
    ZEKYB62Factory* factory = nullptr;
    try {
        factory = new ZEKYB62Factory();
    } catch (...) {
        return nullptr;  // no memory: nothing leaves a C function but null
    }
    factory->AddRef();
    return factory;
}
