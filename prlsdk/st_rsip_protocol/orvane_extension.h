/* Free-form name/value data on the media side's signalling C interfaces: extension headers,
 * custom body parts, parameter blocks. The records never own what they point to. */
#ifndef ORVANE_EXTENSION_H
#define ORVANE_EXTENSION_H

#include "orvcl/pod.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_orvane_extension_data {
    tag_pod_string name;
    tag_pod_string value;
} tag_orvane_extension_data;

/* count entries from items on; a count of 0 or less is an empty list. */
typedef struct tag_orvane_extension_data_list {
    int32_t count;
    tag_orvane_extension_data* items;
} tag_orvane_extension_data_list;

/* Custom body parts (name = MIME subtype, value = body) and extension headers. */
typedef struct tag_orvane_custom_data {
    tag_orvane_extension_data_list content;
    tag_orvane_extension_data_list headers;
} tag_orvane_custom_data;

typedef tag_orvane_custom_data st_custom_params;

#ifdef __cplusplus
}
#endif

#endif
