/* The user routines' header now lives with the other public headers in
 * include/yb62/; this name stays for the package's own sources and for
 * callers that include it from a source tree. */
#ifndef YB62_SPARSE_LU_FORWARD_H
#define YB62_SPARSE_LU_FORWARD_H
#include "../include/yb62/yb62.h"
#endif
