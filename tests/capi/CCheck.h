/* The checks of the C test programs: CHECK(cond) reports a failed
 * condition with its place and counts it in `failures`; a program exits
 * with failures ? 1 : 0. */
#ifndef SKELVANE_TESTS_CAPI_CCHECK_H
#define SKELVANE_TESTS_CAPI_CCHECK_H

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                         \
    do {                                                                    \
        if (!(cond)) {                                                      \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* Whether both texts are there and equal. */
static inline int same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

#endif
