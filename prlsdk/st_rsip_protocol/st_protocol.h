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

/* Callback codes: registration and link 0 to 7, subscriptions 8 to 11, calls 12 to 33. */
typedef enum st_protocol_event_code {
    ST_PROTOCOL_REGISTER_OK = 0,      /* tag_st_protocol_register_ok_info */
    ST_PROTOCOL_REGISTER_FAIL = 1,    /* tag_st_protocol_register_fail_info */
    ST_PROTOCOL_AUTH_REQUIRED = 2,    /* tag_pod_string: the nonce in double quotes */
    ST_PROTOCOL_CONNECTION_FAIL = 3,  /* tag_st_protocol_connection_fail_reason */
    ST_PROTOCOL_UNREGISTER_OK = 5,    /* no payload */
    ST_PROTOCOL_UNREGISTER_FAIL = 6,  /* no payload */
    ST_PROTOCOL_INCOMING_SESSION = 7, /* tag_st_protocol_incoming_session_info; notification callback */
    ST_PROTOCOL_SUBSCRIBE_OK = 8,           /* tag_st_protocol_subscription_info: any 2xx */
    ST_PROTOCOL_SUBSCRIBE_FAIL = 9,         /* tag_st_protocol_subscription_info */
    ST_PROTOCOL_SUBSCRIBE_NOTIFICATION = 10, /* tag_st_protocol_notification_info */
    ST_PROTOCOL_UNSUBSCRIBE_OK = 11,        /* tag_st_protocol_subscription_info */
    ST_PROTOCOL_ALLOCATION_OK = 12,         /* tag_st_protocol_call_custom_info */
    ST_PROTOCOL_ALLOCATION_FAIL = 13,       /* tag_st_protocol_call_value_info: the status */
    ST_PROTOCOL_SESSION_TRYING = 14,        /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_RINGING = 15,       /* tag_st_protocol_mid_session_info */
    ST_PROTOCOL_SESSION_PROGRESS = 16,      /* tag_st_protocol_mid_session_info */
    ST_PROTOCOL_SESSION_AUTHENTICATING = 17, /* tag_st_protocol_session_authenticating_info */
    ST_PROTOCOL_SESSION_CONNECTED = 18,     /* tag_st_protocol_mid_session_info */
    ST_PROTOCOL_SESSION_CONNECT_FAIL = 19,  /* tag_st_protocol_mid_session_fail_info */
    ST_PROTOCOL_SESSION_ACKNOWLEDGE = 20,   /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_CANCEL = 21,        /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_TERMINATE = 22,     /* tag_st_protocol_session_terminate_info */
    ST_PROTOCOL_SESSION_TERMINATE_OK = 23,  /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_UPDATE = 24,        /* tag_st_protocol_mid_session_info */
    ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE = 25, /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_UPDATE_OK = 26,     /* tag_st_protocol_mid_session_info */
    ST_PROTOCOL_SESSION_UPDATE_FAIL = 27,   /* tag_st_protocol_mid_session_fail_info */
    ST_PROTOCOL_SESSION_TIMER = 28,         /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_TIMER_OK = 29,      /* tag_st_protocol_call_value_info */
    ST_PROTOCOL_SESSION_TIMER_FAIL = 30,    /* tag_st_protocol_mid_session_fail_info */
    ST_PROTOCOL_SESSION_CUSTOM_MSG_OK = 31, /* tag_st_protocol_call_context_info */
    ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL = 32, /* tag_st_protocol_mid_session_fail_info */
    ST_PROTOCOL_SESSION_CUSTOM_MSG = 33     /* tag_st_protocol_call_custom_info */
} st_protocol_event_code;

/* Why a call request failed. */
typedef enum tag_st_mid_session_fail_reason {
    ST_MID_SESSION_FAIL_TIMER = 3,
    ST_MID_SESSION_FAIL_ANSWER = 4,
    ST_MID_SESSION_FAIL_UPDATE = 5
} tag_st_mid_session_fail_reason;

/* A call handle and a number (a status, or 0). */
typedef struct tag_st_protocol_call_value_info {
    void* call;
    int32_t value;
} tag_st_protocol_call_value_info;

typedef struct tag_st_protocol_call_custom_info {
    void* call;
    tag_orvane_custom_data custom;
} tag_st_protocol_call_custom_info;

typedef struct tag_st_protocol_call_context_info {
    void* call;
    void* context;
} tag_st_protocol_call_context_info;

typedef struct tag_st_protocol_mid_session_info {
    void* call;
    tag_st_media_data media;
    tag_orvane_custom_data custom;
    uint8_t is_refresher;      /* this end sends the session refreshes */
    uint32_t refresh_interval; /* half the session-timer interval in seconds; 0: none */
} tag_st_protocol_mid_session_info;

typedef struct tag_st_protocol_mid_session_fail_info {
    void* call;
    int32_t reason; /* tag_st_mid_session_fail_reason */
    int32_t status; /* the SIP status received */
    tag_orvane_custom_data custom;
    void* context; /* the custom message's context for code 32, else null */
} tag_st_protocol_mid_session_fail_info;

typedef tag_st_protocol_call_custom_info tag_st_protocol_session_authenticating_info;
typedef tag_st_protocol_call_custom_info tag_st_protocol_session_terminate_info;

typedef struct tag_st_protocol_incoming_session_info {
    void* call;
    tag_st_session_params params;
    uint8_t is_refresher;
    uint32_t refresh_interval;
} tag_st_protocol_incoming_session_info;

/* The payloads of the subscription codes begin with the subscription's id. */
typedef struct tag_st_protocol_subscription_info {
    void* subscription;
} tag_st_protocol_subscription_info;

typedef struct tag_st_protocol_notification_info {
    void* subscription;
    tag_orvane_custom_data custom; /* the NOTIFY's body parts and extension headers */
} tag_st_protocol_notification_info;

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

/* Call verbs. Call handles are opaque; an unknown one is logged and ignored. */
/* Waits for the new call handle; null for a bad handle. */
void* st_protocol_create_session_handle(tag_service_handle* handle);
void st_protocol_destroy_session_handle(tag_service_handle* handle, void* call);
void st_protocol_set_callstat_handle(tag_service_handle* handle, void* call, tag_service_handle* callstat);
bool st_protocol_create_outgoing_session(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_session_auth_response(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_get_allocation_info(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_acknowledge_outgoing_session(tag_service_handle* handle, void* call);
bool st_protocol_terminate_session(tag_service_handle* handle, void* call, bool flag);
bool st_protocol_accept_incoming_session(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_reject_incoming_session(tag_service_handle* handle, void* call, uint16_t code);
/* 183 with early media, else 180. */
bool st_protocol_alert_incoming_session(tag_service_handle* handle, void* call, const st_session_params* params,
                                        bool early_media);
bool st_protocol_update_session_media(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_accept_session_update(tag_service_handle* handle, void* call, const st_session_params* params);
bool st_protocol_reject_session_update(tag_service_handle* handle, void* call, uint16_t code);
bool st_protocol_acknowledge_session_update(tag_service_handle* handle, void* call);
bool st_protocol_send_session_timer(tag_service_handle* handle, void* call);
/* The context comes back with code 31 or 32. */
bool st_protocol_send_session_custom_msg(tag_service_handle* handle, void* call, const st_custom_params* custom,
                                         void* context);

/* Subscription verbs. The id is opaque; one that is unknown (or destroyed) is logged and refused. */
/* Waits for the new subscription's id; null for an empty package or a bad handle. Sends nothing. */
void* st_protocol_create_subscription(tag_service_handle* handle, const st_subscribe_params* params);
bool st_protocol_subscribe(tag_service_handle* handle, void* subscription);
/* Ends the subscription locally and reports code 11; sends nothing. */
bool st_protocol_unsubscribe(tag_service_handle* handle, void* subscription);
bool st_protocol_destroy_subscription(tag_service_handle* handle, void* subscription);

#ifdef __cplusplus
}
#endif

#endif
