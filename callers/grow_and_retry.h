// The loop every caller of YB62AD and YB62BD runs around a short
// workspace: call the routine and, while INFO(1) says that INDEX (-3), VALUE
// (-4) or both (-5) are too short, enlarge what is short and call again.
//
// What differs between the callers is a parameter here:
//  - which INFO entries hold the needs (kAnalysisNeeds for YB62AD,
//    kRefactorNeeds for YB62BD);
//  - the growth rule and what an enlargement keeps (the caller's `grow`);
//  - what is said about an enlargement (announced(), for the plug-in's two
//    documented rules);
//  - how many calls are allowed (0: as many as the workspace can grow for);
//  - what must be put back before a retry (a refactorization's kept
//    pattern and KEEP, which YB62BD may have partly rewritten).
//
// Header-only and outside the package: the routines themselves allocate
// nothing and never loop.
#pragma once

#include <cstdint>

#include "sparse_lu/codes.h"

namespace yb62::callers {

enum class Array { index, value };

// The 1-based INFO entries that report the lengths the next call needs.
struct NeedSlots {
    int index;
    int value;
};
inline constexpr NeedSlots kAnalysisNeeds{19, 21};  // YB62AD: INFO(19), INFO(21)
inline constexpr NeedSlots kRefactorNeeds{22, 23};  // YB62BD: INFO(22), INFO(23)

// What one shortage asks for.
struct Shortage {
    int32_t status = 0;  // INFO(1)
    bool index = false;  // INDEX is short (-3 or -5)
    bool value = false;  // VALUE is short (-4 or -5)
    int32_t index_need = 0;
    int32_t value_need = 0;
    bool any() const { return index || value; }
};

// The shortage INFO reports (none for any other INFO(1)).
inline Shortage shortage_of(const int32_t* info, NeedSlots slots) {
    Shortage s;
    s.status = info[0];
    if (!codes::is_workspace_shortage(s.status)) return s;
    s.index = s.status != codes::kValueShort;
    s.value = s.status != codes::kIndexShort;
    s.index_need = info[slots.index - 1];
    s.value_need = info[slots.value - 1];
    return s;
}

// When an enlargement of `array` is announced: after every one (the
// plug-in's analysis path), or only when the status named that array alone
// (its refactorization path, which says nothing on -5).
enum class Announce { every, sole_shortage };
inline bool announced(Announce rule, const Shortage& s, Array array) {
    if (rule == Announce::every) return true;
    return array == Array::index ? s.status == codes::kIndexShort : s.status == codes::kValueShort;
}

struct RetryResult {
    int32_t status = 0;    // INFO(1) of the last call
    int calls = 0;         // calls made, the first included
    bool stopped = false;  // the last call was short and `grow` gave up
};

// Calls `call()` (load the inputs, call the routine, return INFO(1)); while
// INFO reports a shortage and fewer than `max_calls` calls were made (0: no
// limit), `grow(shortage)` enlarges the arrays (false: it cannot, the loop
// ends) and `before_retry()` restores what the next call must find.
template <class Call, class Grow, class BeforeRetry>
RetryResult grow_and_retry(const int32_t* info, NeedSlots slots, int max_calls, Call&& call, Grow&& grow,
                           BeforeRetry&& before_retry) {
    RetryResult r;
    for (;;) {
        r.status = call();
        ++r.calls;
        const Shortage s = shortage_of(info, slots);
        if (!s.any()) return r;
        if (max_calls > 0 && r.calls >= max_calls) return r;
        if (!grow(s)) {
            r.stopped = true;
            return r;
        }
        before_retry();
    }
}

// Without anything to restore between calls.
template <class Call, class Grow>
RetryResult grow_and_retry(const int32_t* info, NeedSlots slots, int max_calls, Call&& call, Grow&& grow) {
    return grow_and_retry(info, slots, max_calls, call, grow, [] {});
}

// The usual `grow`: each short array in turn, INDEX first, by
// `grow_array(array, need)`; false as soon as one cannot grow.
template <class GrowArray>
bool grow_each(const Shortage& s, GrowArray&& grow_array) {
    if (s.index && !grow_array(Array::index, s.index_need)) return false;
    if (s.value && !grow_array(Array::value, s.value_need)) return false;
    return true;
}

}  // namespace yb62::callers
