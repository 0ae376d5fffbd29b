/* The account-information service: subscribes to the signalling server's "billing" event
 * package through the call signalling service and reports every notification to its client.
 * Verbs only queue a request on the service's own thread; results arrive as callback codes whose
 * payload lives only during the callback. */
#ifndef ST_ACCTINFO_H
#define ST_ACCTINFO_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/orvane_extension.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_st_acctinfo_create_info {
    tag_pod_thread_priority thread_priority; /* must not be 0 for a service driven from several threads */
    int32_t version_major;                   /* creation fails above 1 */
    int32_t version_minor;
    tag_service_handle* protocol; /* the call signalling service */
} tag_st_acctinfo_create_info;
typedef tag_st_acctinfo_create_info st_acctinfo_create_info;

typedef enum st_acctinfo_event_code {
    ST_ACCTINFO_INFO = 0, /* tag_orvane_custom_data: the notification's body parts and headers */
    ST_ACCTINFO_FAIL = 1  /* tag_st_acctinfo_fail_info */
} st_acctinfo_event_code;

typedef struct tag_st_acctinfo_fail_info {
    int32_t reason; /* 4: the subscription was refused or could not be sent */
    int16_t detail; /* always 0 */
} tag_st_acctinfo_fail_info;

bool st_acctinfo_get_version(int32_t version[2]);
tag_service_handle* st_acctinfo_create(const st_acctinfo_create_info* info);
bool st_acctinfo_release(tag_service_handle* handle);
void st_acctinfo_start(tag_service_handle* handle);
/* Ends the subscription and waits until the machine has stopped. */
bool st_acctinfo_stop(tag_service_handle* handle);
void st_acctinfo_refresh(void);
bool st_acctinfo_pump_messages(tag_service_handle* handle);
intptr_t st_acctinfo_get_queue_handle(tag_service_handle* handle);
tag_service_callback_handle* st_acctinfo_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                           void* user);
bool st_acctinfo_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration);

#ifdef __cplusplus
}
#endif

#endif
