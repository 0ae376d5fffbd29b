/* The checks of the strict C99 programs that drive the C interfaces: a failed check is printed and
 * counted, and the program ends with status 1 when any failed. */
#ifndef PRLSDK_TESTS_CCHECK_H
#define PRLSDK_TESTS_CCHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                  \
        }                                                                                \
    } while (0)

#endif
