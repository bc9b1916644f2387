// What the plug-in tests share: loading the built plug-in the way the
// framework does (dlopen, GetFactoryLASystem, interfaces only) and a
// message handler that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dynamic_library.h"
#include "plugin/host_interfaces.h"

namespace zek::test {

// Every symbol of the plug-in must resolve when it is loaded.
inline constexpr bool kResolveNow = true;

// Records every WriteMessage text and the sequence of calls ("W:<text>" and
// "E" for EndMessage).
class RecordingHandler : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override {
        writes.emplace_back(text);
        events.push_back("W:" + std::string(text));
    }
    void EndMessage() override { events.emplace_back("E"); }

    std::string all() const {
        std::string text;
        for (const std::string& w : writes) text += w;
        return text;
    }
    bool contains(std::string_view piece) const { return all().find(piece) != std::string::npos; }
    void clear() {
        writes.clear();
        events.clear();
    }

    std::vector<std::string> writes;
    std::vector<std::string> events;
};

// The plug-in library, loaded once for the process.
inline platform::DynamicLibrary& plugin_library() {
    static platform::DynamicLibrary library;
    if (!library.is_open()) {
        if (!library.open(ZEK_YB62_PATH, kResolveNow)) ADD_FAILURE() << library.error();
    }
    return library;
}

// A new factory from GetFactoryLASystem (count 1), or null with a failure.
inline ZEKNumericLASystemFactory* new_factory() {
    auto entry = reinterpret_cast<GetFactoryLASystemFunction>(plugin_library().symbol("GetFactoryLASystem"));
    if (entry == nullptr) {
        ADD_FAILURE() << "GetFactoryLASystem not found: " << plugin_library().error();
        return nullptr;
    }
    return entry();
}

// QueryInterface that returns the typed pointer (null when refused).
template <class T>
T* query(IUnknown* object, const ZEKIdentifier& id) {
    void* out = nullptr;
    if (object->QueryInterface(id, &out) != 0) return nullptr;
    return static_cast<T*>(out);
}

// The current count of an object, read through AddRef/Release.
inline int32_t count_of(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Option values by kind.
inline ZEKOptionValue int_value(int32_t v) {
    ZEKOptionValue value{};
    value.i = v;
    return value;
}
inline ZEKOptionValue real_value(double v) {
    ZEKOptionValue value{};
    value.d = v;
    return value;
}
inline ZEKOptionValue text_value(const char* v) {
    ZEKOptionValue value{};
    value.s = const_cast<char*>(v);
    return value;
}

}  // namespace zek::test
