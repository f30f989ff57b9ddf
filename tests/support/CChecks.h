#ifndef SKELVANE_TESTS_SUPPORT_CCHECKS_H
#define SKELVANE_TESTS_SUPPORT_CCHECKS_H
/* Checks for the test programs written in C: CHECK reports a failed
 * condition with its place and counts it; checks_report() gives main's exit
 * status. One program includes this once; it needs no more than C99. */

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

/* Whether both texts are present and equal. */
static inline int same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

/* 0 when every check held; otherwise says how many failed and gives 1. */
static inline int checks_report(void) {
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}

#endif /* SKELVANE_TESTS_SUPPORT_CCHECKS_H */
