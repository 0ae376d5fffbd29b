/* The registration service: keeps the media SDK's user registered with the signalling server
 * through the call signalling service (login with server port rotation, digest challenge, refresh,
 * NAT pinhole keep-alive, logout) and announces incoming calls. Verbs only queue a request on the
 * service's own thread; results arrive as callback codes whose payload lives only during the
 * callback. */
#ifndef ST_REG_H
#define ST_REG_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/orvane_extension.h"
#include "prlsdk/st_rsip_protocol/st_protocol_records.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_st_reg_create_info {
    tag_pod_thread_priority thread_priority; /* must not be 0: the service has a worker thread */
    int32_t version_major;                   /* creation fails above 1 */
    int32_t version_minor;
    tag_service_handle* protocol; /* the call signalling service */
    uint8_t flag;                 /* not read */
    tag_service_handle* callstat; /* the call-statistics collector, or null */
} tag_st_reg_create_info;
typedef tag_st_reg_create_info st_reg_create_info;

typedef struct tag_st_reg_login_data {
    tag_pod_string user;
    tag_pod_string login_text2;
    tag_pod_string login_text3; /* secret: the password of digest answers; never logged */
    tag_orvane_custom_data custom; /* sent with REGISTER */
} tag_st_reg_login_data;

typedef enum st_reg_event_code {
    ST_REG_REGISTERED = 1,         /* tag_st_reg_registered_info */
    ST_REG_REGISTER_FAILED = 2,    /* tag_st_reg_fail_info */
    ST_REG_CHALLENGE = 3,          /* tag_pod_string: the nonce in double quotes */
    ST_REG_NETWORK_FAILED = 4,     /* tag_st_reg_network_fail_reason */
    ST_REG_LOGGED_OUT = 5,         /* no payload */
    ST_REG_LOGOUT_UNCONFIRMED = 6, /* no payload */
    ST_REG_INCOMING_SESSION = 7    /* tag_st_reg_incoming_session_info */
} st_reg_event_code;

typedef enum tag_st_reg_register_fail_reason {
    ST_REG_FAIL_LINK = 0,         /* the link failed while registering */
    ST_REG_FAIL_UNAVAILABLE = 1,  /* 480, 486, 503, 504 */
    ST_REG_FAIL_UNAUTHORIZED = 2, /* 401 without a usable challenge */
    ST_REG_FAIL_TIMEOUT = 3,      /* 408 */
    ST_REG_FAIL_FORBIDDEN = 4,    /* 403 */
    ST_REG_FAIL_NO_ANSWER = 5,    /* no answer within the login time */
    ST_REG_FAIL_DOMAIN = 6,       /* the server's domain gave no address */
    ST_REG_FAIL_OTHER = 7
} tag_st_reg_register_fail_reason;

/* 0 to 3: the signalling service's link reasons; 4: a refresh refused while registered; 5 other. */
typedef int32_t tag_st_reg_network_fail_reason;

typedef struct tag_st_reg_registered_info {
    tag_pod_string local_address;
    uint16_t port;
    tag_orvane_custom_data custom;
} tag_st_reg_registered_info;

typedef struct tag_st_reg_fail_info {
    int32_t reason; /* tag_st_reg_register_fail_reason */
    int32_t retry_after; /* seconds of the last failure's Retry-After; 0: none */
} tag_st_reg_fail_info;

typedef struct tag_st_reg_incoming_session_info {
    tag_service_handle* service;
    void* call;
    tag_st_session_params params;
    uint8_t is_refresher;
    uint32_t refresh_interval; /* seconds, at most one day; 0: no session timer */
} tag_st_reg_incoming_session_info;

bool st_reg_get_version(int32_t version[2]);
tag_service_handle* st_reg_create(const st_reg_create_info* info);
bool st_reg_release(tag_service_handle* handle);
void st_reg_start(tag_service_handle* handle);
/* Waits until the machine has stopped; never sends an un-registration. */
bool st_reg_stop(tag_service_handle* handle);
bool st_reg_pump_messages(tag_service_handle* handle);
intptr_t st_reg_get_queue_handle(tag_service_handle* handle);
tag_service_callback_handle* st_reg_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                      void* user);
bool st_reg_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration);
void st_reg_login(tag_service_handle* handle, const tag_st_reg_login_data* login);
void st_reg_challenge_response(tag_service_handle* handle, const tag_orvane_custom_data* response);
void st_reg_logout(tag_service_handle* handle);

#ifdef __cplusplus
}
#endif

#endif
