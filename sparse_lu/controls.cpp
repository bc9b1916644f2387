// YB62ID and the machine constants.
#include "sparse_lu/controls.h"

#include "output/output_units.h"
#include "sparse_lu/yb62.h"

namespace yb62 {

double machine_constants(int i) {
    switch (i) {
        case 1: return 2.220446049250313080847e-16;   // 2^-52
        case 2: return 1.110223024625156540424e-16;   // 2^-53
        case 3:
        case 4: return 2.225073858507201383090e-308;  // smallest normalised
        case 5: return 1.797693134862315708145e+308;  // largest finite
        default: break;
    }
    Line line;
    line.text(" machine_constants: no constant number").int_field(i, 12);
    write_line(6, line);
    return 0.0;
}

}  // namespace yb62

// Default controls.  KEEP(1..5) locate existing factors and are left alone,
// so calling YB62ID between a factorization and a later solve is harmless.
extern "C" YB62_API void YB62ID(int32_t* KEEP, double* CNTL, int32_t* ICNTL) {
    using namespace yb62;
    IVec icntl(ICNTL, kIcntlSize);
    RVec cntl(CNTL, kCntlSize);
    IVec keep(KEEP, kKeepSize);
    for (int k = 1; k <= kIcntlSize; ++k) icntl(k) = 0;
    icntl(1) = 6;   // error and warning unit
    icntl(2) = 6;   // diagnostics unit
    icntl(3) = 2;   // print errors and warnings
    icntl(4) = 1;   // block triangular form
    icntl(5) = 4;   // columns examined per pivot search
    icntl(6) = 0;   // no preference for diagonal pivots
    icntl(7) = 16;  // block size of the level-3 updates
    icntl(8) = 0;   // no iterative refinement
    icntl(10) = 0;  // no stability check in YB62BD (1: check, warning 16)
    for (int k = 1; k <= kCntlSize; ++k) cntl(k) = 0.0;
    cntl(1) = 0.1;                   // relative pivot tolerance
    cntl(2) = 2.0;                   // frontal matrix growth factor
    cntl(3) = machine_constants(1);  // machine epsilon for refinement
    cntl(4) = 0.0;                   // stability check threshold: <= 0 the built-in one
    for (int k = 6; k <= kKeepSize; ++k) keep(k) = 0;
    keep(7) = 64;  // dense column control d1
    keep(8) = 1;   // dense column control d2
}
