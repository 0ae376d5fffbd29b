/* The call signalling service: the media SDK's SIP user agent over one TCP link to the
 * signalling server. Verbs only queue a request on the service's thread (or its host's pump):
 * their result says whether it was queued, and the outcome arrives later as a callback code
 * whose payload lives only during the callback. Handles are checked against the live services;
 * a null or stale one is logged and refused. */
#ifndef ST_PROTOCOL_H
#define ST_PROTOCOL_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/st_protocol_records.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_st_protocol_version {
    int32_t major;
    int32_t minor;
} tag_st_protocol_version;

/* Callback codes raised by the registration side and the link. */
typedef enum st_protocol_event_code {
    ST_PROTOCOL_REGISTER_OK = 0,      /* tag_st_protocol_register_ok_info */
    ST_PROTOCOL_REGISTER_FAIL = 1,    /* tag_st_protocol_register_fail_info */
    ST_PROTOCOL_AUTH_REQUIRED = 2,    /* tag_pod_string: the nonce in double quotes */
    ST_PROTOCOL_CONNECTION_FAIL = 3,  /* tag_st_protocol_connection_fail_reason */
    ST_PROTOCOL_UNREGISTER_OK = 5,    /* no payload */
    ST_PROTOCOL_UNREGISTER_FAIL = 6   /* no payload */
} st_protocol_event_code;

typedef int32_t tag_st_protocol_connection_fail_reason;

typedef enum tag_st_protocol_register_fail_reason {
    ST_REGISTER_FAIL_NO_CHALLENGE = 0, /* 401 without WWW-Authenticate */
    ST_REGISTER_FAIL_TIMEOUT = 1,      /* 408 */
    ST_REGISTER_FAIL_UNAVAILABLE = 2,  /* 480, 486, 503, 504 */
    ST_REGISTER_FAIL_FORBIDDEN = 3,    /* 403 */
    ST_REGISTER_FAIL_OTHER = 4
} tag_st_protocol_register_fail_reason;

typedef struct tag_st_protocol_register_ok_info {
    uint8_t registered;
    tag_pod_string local_address;
    uint16_t server_port;
    tag_orvane_custom_data custom;
} tag_st_protocol_register_ok_info;

typedef struct tag_st_protocol_register_fail_info {
    int32_t reason; /* tag_st_protocol_register_fail_reason */
    uint32_t retry_after; /* seconds; 0 when the answer has no Retry-After */
    tag_orvane_custom_data custom;
} tag_st_protocol_register_fail_info;

/* Lifecycle and service access: these run on the caller's thread. */
bool st_protocol_get_version(tag_st_protocol_version* version);
tag_service_handle* st_protocol_create(const st_protocol_create_info* info);
bool st_protocol_release(tag_service_handle* handle);
void st_protocol_start(tag_service_handle* handle);
bool st_protocol_stop(tag_service_handle* handle);
bool st_protocol_pump_messages(tag_service_handle* handle);
/* The address of the orvcl::sys::event that every post sets, for a host that waits on it and
   then pumps; 0 for a bad handle. */
intptr_t st_protocol_get_queue_handle(tag_service_handle* handle);
void st_protocol_retrieve_server_domains(tag_service_handle* handle, char* buffer, int size);
void st_protocol_do_something(tag_service_handle* handle);

/* Callbacks: function(code, data, user) on the service's thread. */
tag_service_callback_handle* st_protocol_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                           void* user);
bool st_protocol_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration);
/* Installs the one notification callback (incoming calls); false when one is installed. */
bool st_protocol_register_notification_callback(tag_service_handle* handle, tag_service_callback callback,
                                                void* user);

/* Registration verbs. */
void st_protocol_create_register(tag_service_handle* handle, const st_login_info* login,
                                 const st_custom_params* custom);
bool st_protocol_register(tag_service_handle* handle, const st_login_info* login, const st_custom_params* custom);
bool st_protocol_register_auth_response(tag_service_handle* handle, const st_auth_response* response);
bool st_protocol_register_refresh(tag_service_handle* handle);
bool st_protocol_register_keepalive(tag_service_handle* handle);
bool st_protocol_unregister(tag_service_handle* handle);
/* Waits until the SIP stack is stopped. */
void st_protocol_destroy_register(tag_service_handle* handle);

#ifdef __cplusplus
}
#endif

#endif
