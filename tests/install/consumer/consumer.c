/* The C handle from C: solves the 3 x 3 system of consumer.cpp. */
#include <math.h>
#include <stdio.h>
#include <yb62/yb62_c.h>

/* Creates the handle from the pattern alone, passes the values to the factorization, then solves;
   exit status 1 means creation failed, 2 factorization or solve, 3 a wrong solution. */
int main(void) {
    const int32_t ptr[] = {0, 2, 5, 7}, rows[] = {0, 1, 0, 1, 2, 1, 2};
    const double vals[] = {4, 1, 1, 4, 1, 1, 4}, b[] = {5, 6, 5};
    double x[3];
    yb62_handle* h = NULL;
    int i;
    if (yb62_create(3, ptr, rows, NULL, &h) != YB62_OK) return 1;
    if (yb62_factorize(h, vals) != YB62_OK || yb62_solve(h, b, x, 1, 0) != YB62_OK) {
        /* The message is fetched through the handle, so this must precede yb62_free. */
        printf("%s\n", yb62_last_error(h));
        yb62_free(h);
        return 2;
    }
    yb62_free(h);
    for (i = 0; i < 3; ++i)
        if (fabs(x[i] - 1.0) > 1e-14) return 3;
    return 0;
}
