/* What the strict C99 hosts of the media SDK share: the checks, and a C string as the SDK's text
 * record. */
#ifndef PRLSDK_TESTS_CHOST_H
#define PRLSDK_TESTS_CHOST_H

#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/tests/CCheck.h"

#include <string.h>

/* The text record of the string, which it points into. */
static tag_pod_string text(const char* value)
{
    tag_pod_string result;
    result.length = (uint32_t)strlen(value);
    result.data = value;
    return result;
}

#endif
