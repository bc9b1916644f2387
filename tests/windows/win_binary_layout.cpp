// The records the framework and the plug-in share, laid out as a 32-bit
// Windows compiler (MSVC or MinGW, default packing) lays them out: a double
// is aligned to 8 bytes inside a structure, pointers take 4 bytes.  Checked
// when the runner is compiled.
#include <cstddef>

#include "plugin/host_interfaces.h"

static_assert(sizeof(void*) == 4, "the runner is a 32-bit program");
static_assert(sizeof(ZEKIdentifier) == 16 && offsetof(ZEKIdentifier, data4) == 8);
static_assert(sizeof(ZEKOptionValue) == 8 && alignof(ZEKOptionValue) == 8);
static_assert(offsetof(ZEKOptionInfo, name) == 0 && offsetof(ZEKOptionInfo, description) == 4 &&
              offsetof(ZEKOptionInfo, kind) == 8);
// The kind's group starts at 16: the union holds doubles.
static_assert(offsetof(ZEKOptionInfo, integer.min) == 16 && offsetof(ZEKOptionInfo, integer.max) == 20 &&
              offsetof(ZEKOptionInfo, integer.value) == 24);
static_assert(offsetof(ZEKOptionInfo, real.min) == 16 && offsetof(ZEKOptionInfo, real.max) == 24 &&
              offsetof(ZEKOptionInfo, real.value) == 32);
static_assert(offsetof(ZEKOptionInfo, text.value) == 16 && offsetof(ZEKOptionInfo, text.allowed) == 20);
static_assert(sizeof(ZEKOptionInfo) == 40 && alignof(ZEKOptionInfo) == 8);
