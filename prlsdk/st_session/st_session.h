/* The call session service: one call's signalling over the call signalling service, from the
 * dialling or the presentation of the call to its release. Every verb copies its records into an
 * event for the service's own thread and returns at once (stop and the callback functions wait
 * for the thread); results come back as callback codes whose payload lives only during the
 * callback. */
#ifndef ST_SESSION_H
#define ST_SESSION_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/st_protocol_records.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tag_st_session_session_dir {
    ST_SESSION_DIR_INCOMING = 0,
    ST_SESSION_DIR_OUTGOING = 1
} tag_st_session_session_dir;

typedef struct tag_st_session_create_info {
    tag_pod_thread_priority thread_priority; /* must not be 0: the service runs its own thread */
    int32_t version_major;                   /* creation fails above 1 */
    int32_t version_minor;
    tag_service_handle* protocol; /* the signalling service the call runs over */
    int32_t direction;            /* tag_st_session_session_dir */
    tag_pod_string local_user;
    tag_pod_string local_display_name;
    tag_pod_string remote_user;
    tag_pod_string remote_display_name;
    /* Incoming calls only, as the incoming call was reported: */
    void* call;                      /* the signalling service's call handle */
    uint8_t session_timer_refresher; /* this end sends the session refreshes */
    uint32_t session_timer_interval; /* seconds; 0: no session timer */
    tag_service_handle* callstat;    /* the call's statistics collector */
} tag_st_session_create_info;

typedef struct st_session_media_params {
    tag_st_media_data media;
    tag_orvane_custom_data custom;
} st_session_media_params;

/* Why the client refuses a call or the peer's update: 0 busy (486), 1 unavailable (480),
   2 unsupported media (415), 3 not acceptable here (488), 4 busy everywhere (600),
   5 declined (603), 7 no such conference here (404); any other value 480. */
typedef int32_t tag_st_session_reject_cause;
#define ST_SESSION_REJECT_NOT_FOUND 7
typedef tag_st_session_reject_cause st_session_reject_cause;

/* Why a call was released, or an update failed. */
typedef enum tag_st_session_released_reason {
    ST_SESSION_RELEASED_REFUSED = 0,        /* a request was refused */
    ST_SESSION_RELEASED_REMOTE = 1,         /* the peer released the call */
    ST_SESSION_RELEASED_LOCAL = 2,          /* hang-up or rejection by the client */
    ST_SESSION_RELEASED_CANCELLED = 3,      /* the caller cancelled the incoming call */
    ST_SESSION_RELEASED_ANSWER = 4,         /* an error answer */
    ST_SESSION_RELEASED_TIMEOUT = 5,        /* no answer in time, or a failed peer update */
    ST_SESSION_RELEASED_SESSION_TIMER = 6,  /* the session timer failed */
    ST_SESSION_RELEASED_NO_ACK = 7,         /* the answered call was not acknowledged */
    ST_SESSION_RELEASED_UPDATE_GLARE = 8,   /* our update met the peer's */
    ST_SESSION_RELEASED_NONE = 9
} tag_st_session_released_reason;

typedef enum st_session_event_code {
    ST_SESSION_ALLOCATION_OK = 0,        /* tag_orvane_custom_data */
    ST_SESSION_ALLOCATION_FAIL = 1,      /* two int32_t: final flag, status */
    ST_SESSION_OUT_TRYING = 2,           /* none */
    ST_SESSION_OUT_RINGING = 3,          /* tag_st_session_event_mid_session */
    ST_SESSION_OUT_PROGRESS = 4,         /* tag_st_session_event_mid_session */
    ST_SESSION_OUT_AUTH_CHALLENGE = 5,   /* tag_orvane_custom_data */
    ST_SESSION_OUT_CONNECTED = 6,        /* tag_st_session_event_mid_session */
    ST_SESSION_IN_ACKNOWLEDGED = 7,      /* none */
    ST_SESSION_RELEASED = 8,             /* tag_st_session_event_released */
    /* 9 to 14 are reserved (hold and resume outcomes) and never sent. */
    ST_SESSION_UPDATE_TRYING = 15,       /* none */
    ST_SESSION_UPDATE_RINGING = 16,      /* tag_st_session_event_mid_session */
    ST_SESSION_UPDATE_PROGRESS = 17,     /* tag_st_session_event_mid_session */
    ST_SESSION_UPDATE_OK = 18,           /* tag_st_session_event_mid_session */
    ST_SESSION_UPDATE_FAIL = 19,         /* tag_st_session_event_fail */
    ST_SESSION_REMOTE_UPDATE = 20,       /* tag_st_session_event_mid_session */
    ST_SESSION_REMOTE_UPDATE_OK = 21,    /* none */
    ST_SESSION_REMOTE_UPDATE_FAIL = 22,  /* tag_st_session_event_fail */
    ST_SESSION_CUSTOM_MSG_OK = 23,       /* pointer to the message's context */
    ST_SESSION_CUSTOM_MSG_FAIL = 24,     /* pointer to the message's context */
    ST_SESSION_REMOTE_CUSTOM_MSG = 25    /* tag_orvane_custom_data */
} st_session_event_code;

typedef struct tag_st_session_event_mid_session {
    tag_st_media_data media;
    tag_orvane_custom_data custom;
} tag_st_session_event_mid_session;

typedef struct tag_st_session_event_released {
    int32_t reason; /* tag_st_session_released_reason */
    int32_t code;   /* protocol or SIP status; 0: none */
    tag_orvane_custom_data custom;
} tag_st_session_event_released;
typedef tag_st_session_event_released tag_st_session_event_fail;

int st_session_get_version(int32_t version[2]);
tag_service_handle* st_session_create(const tag_st_session_create_info* info);
int st_session_release(tag_service_handle* handle);
void st_session_start(tag_service_handle* handle);
/* Waits until the call's machine has ended. */
int st_session_stop(tag_service_handle* handle);
bool st_session_make_outgoing(tag_service_handle* handle, const st_session_media_params* params);
bool st_session_outgoing_auth_response(tag_service_handle* handle, const st_session_media_params* params);
bool st_session_ring_incoming(tag_service_handle* handle, const st_session_media_params* params);
bool st_session_incoming_progress(tag_service_handle* handle, const st_session_media_params* params);
bool st_session_accept_incoming(tag_service_handle* handle, const st_session_media_params* params);
bool st_session_reject_incoming(tag_service_handle* handle, st_session_reject_cause cause);
void st_session_update_media(tag_service_handle* handle, const st_session_media_params* params);
void st_session_accept_update(tag_service_handle* handle, const st_session_media_params* params);
void st_session_reject_update(tag_service_handle* handle, st_session_reject_cause cause);
void st_session_terminate(tag_service_handle* handle);
/* The context comes back with code 23 or 24. */
void st_session_send_custom_msg(tag_service_handle* handle, const tag_orvane_custom_data* custom, void* context);
int st_session_get_allocation_info(tag_service_handle* handle, const tag_orvane_custom_data* custom);
tag_service_callback_handle* st_session_register_callback(tag_service_handle* handle, tag_service_callback callback,
                                                          void* user);
int st_session_unregister_callback(tag_service_handle* handle, tag_service_callback_handle* registration);
int st_session_pump_messages(tag_service_handle* handle);
/* The address of the orvcl::sys::event that every post sets; 0 for a bad handle. */
intptr_t st_session_get_queue_handle(tag_service_handle* handle);

#ifdef __cplusplus
}
#endif

#endif
