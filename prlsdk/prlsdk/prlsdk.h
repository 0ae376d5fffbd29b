/* The media SDK's C interface. A host creates an SDK instance, registers host callbacks (or asks
 * for the polled event loop), starts it, answers the login challenge, and then places and answers
 * calls, sets their media, plays sounds and shows video. Every export copies what it is given and
 * posts a request to the SDK thread; results come back later as host callbacks with the codes
 * below. Only prlsdk_register_cb, prlsdk_unregister_cb, prlsdk_get_session_stat,
 * prlsdk_get_call_stats and prlsdk_stop wait for the SDK thread, so none of them may be called
 * from inside a host callback. A handle that prlsdk_create did not return, or one already
 * destroyed, is refused and logged; the export then does nothing (and returns 0 where it has a
 * result). */
#ifndef PRLSDK_H
#define PRLSDK_H

#include "prlsdk/prlsdk/prlsdk_records.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions, creation and host callbacks ---- */

typedef struct prlsdk_version {
    int32_t major_version; /* 1 */
    int32_t minor_version; /* 0 */
} prlsdk_version;

/* Host callback codes; the payload of each is named after it. The SDK never sends 0, 9 or a code
 * above 23. */
typedef int32_t prlsdk_cb_code;
enum {
    PRLSDK_CB_STATUS = 1,              /* int32_t: 1 login started, 2 logged in, 3 no video library */
    PRLSDK_CB_CHALLENGE = 2,           /* tag_pod_string: answer with prlsdk_authenticate */
    PRLSDK_CB_AUTH_RESULT = 3,         /* int32_t: 0 signed in, 1 relogin */
    PRLSDK_CB_AUDIO_EVENT = 4,         /* tag_prlsdk_audio_event */
    PRLSDK_CB_CALL_STATE = 5,          /* tag_prlsdk_call_state */
    PRLSDK_CB_CALL_INFO = 6,           /* tag_prlsdk_call_info */
    PRLSDK_CB_INCOMING_CALL = 7,       /* tag_prlsdk_incoming_call */
    PRLSDK_CB_CALL_STATS = 8,          /* tag_pod_string: the call's statistics report */
    PRLSDK_CB_CALL_STATS_OTHER = 9,    /* not sent; queued like 8 */
    PRLSDK_CB_SDK_STATS = 10,          /* tag_pod_string: the whole report, at stop */
    PRLSDK_CB_ACCOUNT_INFO = 11,       /* tag_pod_string: the account-information document */
    PRLSDK_CB_BILLING = 12,            /* prlsdk_pstn_call_billing_info_data */
    PRLSDK_CB_SOUND_BOARD = 13,        /* uint8_t: 1 playing, 0 stopped */
    PRLSDK_CB_SOUND_TRACK = 14,        /* uint8_t: 1 playing, 0 stopped */
    PRLSDK_CB_STREAMING_STATUS = 15,   /* uint8_t: 1 on, 0 off */
    PRLSDK_CB_STREAMING_POSITION = 16, /* int32_t: the first number of the position report */
    PRLSDK_CB_STREAMING_POSITION_2 = 17, /* int32_t: the second, right after 16 */
    PRLSDK_CB_BANDWIDTH = 18,          /* tag_prlsdk_bw_result */
    PRLSDK_CB_TEXT_RESULT = 19,        /* tag_prlsdk_text_result */
    PRLSDK_CB_TEXT_MESSAGE = 20,       /* tag_pod_string: the peer's message */
    PRLSDK_CB_FORWARDED = 21,          /* tag_pod_string: the forwarding destination */
    PRLSDK_CB_LOCAL_VIDEO = 22,        /* tag_prlsdk_local_video_event */
    PRLSDK_CB_SNAPSHOT = 23            /* tag_prlsdk_video_snapshot */
};

/* (call handle or NULL, code, payload valid during the call only, user value); on the SDK thread,
 * once for every registration in registration order. */
typedef void (*prlsdk_callback)(void* call, prlsdk_cb_code code, void* payload, void* user);

/* Code 4: operation 1 or 2 a signal level (value the level), 3 the speaker volume asked for, 4 a
 * DTMF key received (value a prlsdk_dtmf_key). */
typedef struct tag_prlsdk_audio_event {
    int32_t operation;
    int32_t value;
} tag_prlsdk_audio_event;

/* The release record of call state 10: reason, text, and the connected time. */
typedef struct tag_prlsdk_release_info {
    int32_t reason;
    tag_pod_string text;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
} tag_prlsdk_release_info;

/* Code 5. States 5, 6 and 9 carry the negotiated media as a connect record (the list's
 * custom_data is the peer's custom-data block); state 10 a release record. */
typedef struct tag_prlsdk_call_state {
    int32_t state;
    tag_prlsdk_media_info_list* connect; /* or NULL */
    tag_prlsdk_release_info* release;    /* or NULL */
} tag_prlsdk_call_state;

/* Code 6: an information value; data words for 47 (frame rate) and 54 (frame size), else 0. */
typedef struct tag_prlsdk_call_info {
    int32_t value;
    int32_t data[2];
} tag_prlsdk_call_info;

/* Code 7. origin 2: not from an account of the service (a phone), else 1. The media list is what
 * the caller offers; its custom_data the caller's custom-data block. */
typedef struct tag_prlsdk_incoming_call {
    void* call;
    tag_pod_string caller;
    tag_pod_string data[3];
    int32_t origin;
    tag_prlsdk_media_info_list media;
} tag_prlsdk_incoming_call;

/* Code 12, from the peer's billing block. */
typedef struct prlsdk_pstn_call_billing_info_data {
    int32_t minutes_remaining;
    int32_t charged;
    int32_t session_limit;
    int32_t rate_thousandths;
} prlsdk_pstn_call_billing_info_data;

/* Code 19: the result of prlsdk_send_text_message and the number given with it. */
typedef struct tag_prlsdk_text_result {
    uint8_t ok;
    uint32_t number;
} tag_prlsdk_text_result;

/* Code 22: kind 0 camera not opened, 1, 6 and 7 camera channel errors, 2 preview not built, 3
 * preview stopped, 4 frame rate (value), 5 frame size (size[0] height, size[1] width), 8 no camera
 * has the name asked for. */
typedef struct tag_prlsdk_local_video_event {
    int32_t kind;
    int32_t value;
    int32_t size[2];
} tag_prlsdk_local_video_event;

/* Code 23: the pixels belong to the SDK until prlsdk_video_free_snapshot names them. */
typedef struct tag_prlsdk_video_snapshot {
    prlsdk_video_pixel_format format;
    int32_t size[2];
    void* pixels;
    uint32_t length;
} tag_prlsdk_video_snapshot;

/* Every payload, as the polled loop lays it out. */
typedef union prlsdk_event_payload {
    int32_t word;
    uint8_t flag;
    tag_pod_string text;
    tag_prlsdk_audio_event audio;
    tag_prlsdk_call_state state;
    tag_prlsdk_call_info info;
    tag_prlsdk_incoming_call incoming;
    prlsdk_pstn_call_billing_info_data billing;
    tag_prlsdk_bw_result bandwidth;
    tag_prlsdk_text_result text_result;
    tag_prlsdk_local_video_event local_video;
    tag_prlsdk_video_snapshot snapshot;
} prlsdk_event_payload;

/* One host callback fetched from the polled loop. What the payload points to lives until
 * prlsdk_free_event. */
typedef struct prlsdk_generic_event {
    prlsdk_cb_code code;
    void* call;
    prlsdk_event_payload payload;
    struct prlsdk_queued_event* queued;
} prlsdk_generic_event;

prlsdk_version* prlsdk_get_version(prlsdk_version* version);
/* NULL when the SDK cannot be made (a required version above 1 among the reasons). */
tag_service_handle* prlsdk_create(const prlsdk_create_info* info);
void prlsdk_destroy(tag_service_handle* sdk);
void prlsdk_start(tag_service_handle* sdk);
/* Overtakes queued requests and returns once the SDK has stopped. */
void prlsdk_stop(tag_service_handle* sdk);
void prlsdk_set_log_level(tag_service_handle* sdk, int32_t level);
void prlsdk_register_cb(tag_service_handle* sdk, prlsdk_callback callback, void* user);
void prlsdk_unregister_cb(tag_service_handle* sdk, prlsdk_callback callback, void* user);
/* Once, before prlsdk_start: every host callback is also queued for prlsdk_get_event. */
void prlsdk_create_event_loop(tag_service_handle* sdk);
/* 1 and the oldest queued event, or 0 with the record untouched; never waits. */
int32_t prlsdk_get_event(tag_service_handle* sdk, prlsdk_generic_event* event);
void prlsdk_free_event(tag_service_handle* sdk, prlsdk_generic_event* event);
/* The answer to code 2: both login cookies, the crumb, the cookie text and the kind (2). */
void prlsdk_authenticate(tag_service_handle* sdk, const tag_pod_string* first_cookie,
                         const tag_pod_string* second_cookie, const tag_pod_string* crumb,
                         const tag_pod_string* cookie_text, int32_t auth_type);
/* Does nothing. */
void prlsdk_refresh_cookies(void);

/* ---- Calls ---- */

/* call_type 3 a conference, 2 a phone number, else a user. An empty caller is the local user; an
 * empty callee display is the callee. */
typedef struct tag_prlsdk_call_create_info {
    uint32_t call_type;
    tag_pod_string caller;
    tag_pod_string caller_display;
    tag_pod_string callee;
    tag_pod_string callee_display;
    tag_pod_string extra;
} tag_prlsdk_call_create_info;

typedef struct tag_prlsdk_text_message {
    tag_pod_string text;
    uint32_t number; /* returned with code 19 */
} tag_prlsdk_text_message;

enum {
    PRLSDK_DTMF_STAR = 10,
    PRLSDK_DTMF_POUND = 11
};

void* prlsdk_create_call(tag_service_handle* sdk, const tag_prlsdk_call_create_info* info);
void prlsdk_make_call(tag_service_handle* sdk, void* call);
void prlsdk_connect_ack(tag_service_handle* sdk, void* call, int32_t ack);
void prlsdk_process_incoming_call(tag_service_handle* sdk, void* call);
void prlsdk_accept_in_call(tag_service_handle* sdk, void* call);
void prlsdk_decline_in_call(tag_service_handle* sdk, void* call);
void prlsdk_hold_call(tag_service_handle* sdk, void* call);
void prlsdk_resume_call(tag_service_handle* sdk, void* call);
void prlsdk_update_media(tag_service_handle* sdk, void* call);
/* Converts the list before it returns: the connect record of state 9 may be passed directly. */
void prlsdk_accept_media_update(tag_service_handle* sdk, void* call, const tag_prlsdk_media_info_list* media);
void prlsdk_reject_media_update(tag_service_handle* sdk, void* call);
void prlsdk_release_call(tag_service_handle* sdk, void* call);
void prlsdk_destroy_call(tag_service_handle* sdk, void* call);
void prlsdk_send_dtmf(tag_service_handle* sdk, void* call, prlsdk_dtmf_key key);
void prlsdk_send_text_message(tag_service_handle* sdk, void* call, const tag_prlsdk_text_message* message);
/* The statistics text's full length; the buffer gets at most length - 1 bytes and a terminating
 * zero. 0 when there are no statistics, the call is unknown or the SDK has stopped. */
int32_t prlsdk_get_call_stats(tag_service_handle* sdk, void* call, int32_t selector, char* buffer, int32_t length);
int32_t prlsdk_get_session_stat(tag_service_handle* sdk, char* buffer, int32_t length);

/* ---- Media, default devices and bandwidth ---- */

/* The records are read only when enable is not 0. */
void prlsdk_set_audio_media(tag_service_handle* sdk, void* call, uint8_t enable,
                            const tag_prlsdk_audio_media_info* media);
void prlsdk_set_video_media(tag_service_handle* sdk, void* call, uint8_t enable,
                            const tag_prlsdk_video_media_info* media);
void prlsdk_set_custom_media(tag_service_handle* sdk, void* call, int32_t enable,
                             const tag_prlsdk_custom_media_info* media);
/* A NULL list is an empty one. */
void prlsdk_set_default_devices(tag_service_handle* sdk, prlsdk_media_type type,
                                const tag_prlsdk_media_device_info_list* capture,
                                const tag_prlsdk_media_device_info_list* render);
/* Answered by code 18. */
void prlsdk_detect_bandwidth(tag_service_handle* sdk);

/* ---- Sounds and ringing ---- */

typedef struct tag_prlsdk_ringing_info {
    const tag_prlsdk_media_device_info* device;
    tag_pod_string file;
    uint8_t loop;
} tag_prlsdk_ringing_info;

/* At most 64 entries are read; a NULL list, or entries, is an empty list. */
#define PRLSDK_MAX_RINGING 64
typedef struct tag_prlsdk_ringing_info_list {
    int32_t count;
    const tag_prlsdk_ringing_info* entries;
} tag_prlsdk_ringing_info_list;

void prlsdk_set_default_ringtone(tag_service_handle* sdk, const tag_pod_string* path);
void prlsdk_set_session_ringtone(tag_service_handle* sdk, void* call, const tag_pod_string* path);
void prlsdk_set_default_ringing_params(tag_service_handle* sdk, const tag_prlsdk_ringing_info_list* list);
void prlsdk_set_session_ringing_params(tag_service_handle* sdk, void* call, const tag_prlsdk_ringing_info_list* list);
void prlsdk_mute_ringer(tag_service_handle* sdk, void* call);
void prlsdk_unmute_ringer(tag_service_handle* sdk, void* call);
void prlsdk_set_spk_vol(tag_service_handle* sdk, void* call, int32_t volume);
/* Answered by code 4 operation 3, or code 6 value 21. */
void prlsdk_get_spk_vol(tag_service_handle* sdk, void* call);
void prlsdk_mute_spk(tag_service_handle* sdk, void* call);
void prlsdk_unmute_spk(tag_service_handle* sdk, void* call);
void prlsdk_mute_mic(tag_service_handle* sdk, void* call);
void prlsdk_unmute_mic(tag_service_handle* sdk, void* call);
void prlsdk_start_sound_track(tag_service_handle* sdk, void* call, const tag_pod_string* path, float volume,
                              int32_t repeat);
void prlsdk_stop_sound_track(tag_service_handle* sdk, void* call);
void prlsdk_set_sound_track_vol(tag_service_handle* sdk, void* call, float volume);
void prlsdk_send_sound_board(tag_service_handle* sdk, void* call, const tag_pod_string* path);

/* ---- Video rendering, the local preview and snapshots ---- */

/* An external renderer (kind 0) without a frame callback is refused: the request is not posted. */
void prlsdk_start_local_video(tag_service_handle* sdk, const tag_prlsdk_media_device_info* camera,
                              const tag_prlsdk_video_render* render);
void prlsdk_stop_local_video(tag_service_handle* sdk);
void prlsdk_local_video_on_size(tag_service_handle* sdk);
void prlsdk_local_video_on_display_mode(tag_service_handle* sdk);
void prlsdk_local_video_on_paint(tag_service_handle* sdk, int32_t context);
void prlsdk_video_render_on_size(tag_service_handle* sdk, void* call);
void prlsdk_video_render_on_display_mode(tag_service_handle* sdk, void* call);
void prlsdk_video_render_on_paint(tag_service_handle* sdk, void* call, int32_t context);
/* Answered by code 23 with a NULL call. */
void prlsdk_local_video_get_snapshot(tag_service_handle* sdk, prlsdk_video_pixel_format format);
/* Answered by code 23 for the call. */
void prlsdk_video_get_snapshot(tag_service_handle* sdk, void* call, prlsdk_video_pixel_format format);
void prlsdk_video_keep_last_snapshot(tag_service_handle* sdk, void* call, uint8_t keep,
                                     prlsdk_video_pixel_format format);
/* A NULL call frees a local snapshot. Only the record's pixel pointer is read. */
void prlsdk_video_free_snapshot(tag_service_handle* sdk, void* call, const tag_prlsdk_video_snapshot* snapshot);
/* The frame callback that takes frames and does nothing with them. */
void external_render_callback(prlsdk_video_render_cb_code code, void* data, void* user);

#ifdef __cplusplus
}
#endif

#endif
