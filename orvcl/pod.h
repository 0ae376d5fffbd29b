/* Plain records through which texts, priorities, services and callbacks cross the media side's
 * C interfaces. */
#ifndef ORVCL_POD_H
#define ORVCL_POD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text handed across a C interface: length bytes at data, not NUL-terminated, not owned. */
typedef struct tag_pod_string {
    uint32_t length;
    const char* data;
} tag_pod_string;

/* Priority of a service's thread; 0 means the host pumps the service. */
typedef int tag_pod_thread_priority;

/* Opaque handles of a media-side service and of one callback registration. */
typedef struct orvcl_service_opaque* tag_service_handle;
typedef struct orvcl_callback_opaque* tag_service_callback_handle;

/* The word a live media-side service carries; anything else is not a service. */
#define ORVCL_SERVICE_SIGNATURE 0x34536a1bu

/* Every service reports through callbacks of this form; code and data are the service's own. */
typedef void (*tag_service_callback)(int code, void* data, void* user);

#ifdef __cplusplus
}

#include <string>

namespace orvcl::pod {

/* An owned copy of the text: empty when the record is empty or has no data. */
std::string copy(const tag_pod_string& text);

/* A record that views the text; valid while the text lives and is not changed. */
tag_pod_string view(const std::string& text);

} // namespace orvcl::pod
#endif

#endif
