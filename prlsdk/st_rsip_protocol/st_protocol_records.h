/* The records that the signalling service's C interface takes and hands out. Texts are
 * tag_pod_string values, lists tag_st_list values; the service copies every record it is given
 * before the call returns. */
#ifndef ST_PROTOCOL_RECORDS_H
#define ST_PROTOCOL_RECORDS_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/orvane_extension.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* count elements of item_size bytes each from items on. */
typedef struct tag_st_list {
    int32_t count;
    int32_t item_size;
    void* items;
} tag_st_list;

typedef struct tag_st_protocol_create_info {
    tag_pod_thread_priority thread_priority; /* 0: the host pumps the service */
    int32_t version_major;                   /* creation fails above 1 */
    int32_t version_minor;
    int32_t reserved;
    uint8_t detailed_log;
    tag_pod_string server_domain;
    uint8_t use_tcp;
    tag_st_list custom_subtypes; /* of tag_pod_string */
    int32_t session_expires;     /* seconds; negative: 90 for both timer values */
    int32_t min_se;
    int32_t proxy_kind; /* 0 direct, 1 SOCKS 4, 2 SOCKS 5, 3 HTTPS */
    tag_pod_string proxy_host;
    uint16_t proxy_port;
    tag_pod_string proxy_user;
    tag_pod_string proxy_password; /* secret: never logged */
    tag_service_handle* callstat_handle;
} tag_st_protocol_create_info;
typedef tag_st_protocol_create_info st_protocol_create_info;

typedef struct tag_st_login_info {
    tag_pod_string user_name;
    tag_pod_string account;
    tag_pod_string password; /* secret: never logged */
    tag_pod_string server_domain;
    tag_pod_string server_address;
    uint16_t server_port;
    tag_pod_string local_address;
    int32_t expiry;
} tag_st_login_info;
typedef tag_st_login_info st_login_info;

/* The custom data to put on the authorized REGISTER. */
typedef struct tag_st_auth_response {
    tag_orvane_extension_data_list content;
    tag_orvane_extension_data_list headers;
} tag_st_auth_response;
typedef tag_st_auth_response st_auth_response;

typedef struct tag_st_subscribe_params {
    tag_pod_string package;
    int32_t expiry;
} tag_st_subscribe_params;
typedef tag_st_subscribe_params st_subscribe_params;

typedef enum tag_st_media_type {
    ST_MEDIA_TYPE_AUDIO = 0,
    ST_MEDIA_TYPE_VIDEO = 1,
    ST_MEDIA_TYPE_CUSTOM = 3,
    ST_MEDIA_TYPE_UNKNOWN = 5
} tag_st_media_type;

typedef enum tag_st_media_sendrecv_type {
    ST_MEDIA_SENDRECV_UNDEFINED = -1,
    ST_MEDIA_SENDONLY = 0,
    ST_MEDIA_RECVONLY = 1,
    ST_MEDIA_SENDRECV = 2,
    ST_MEDIA_INACTIVE = 3
} tag_st_media_sendrecv_type;

typedef struct tag_st_audio_codec_info {
    int32_t payload_type;
    tag_pod_string name;
    int32_t rate;
    int32_t channels;
    tag_pod_string fmtp;
} tag_st_audio_codec_info;

typedef struct tag_st_video_codec_info {
    int32_t payload_type;
    tag_pod_string name;
    int32_t rate;
    int32_t opaque_1; /* carried unchanged */
    int32_t opaque_2;
} tag_st_video_codec_info;

typedef struct tag_st_custom_codec_info {
    int32_t payload_type;
    tag_pod_string name;
    int32_t rate;
} tag_st_custom_codec_info;

typedef struct tag_st_media_info {
    tag_st_media_type type;
    tag_st_list codecs; /* audio, video or custom codec records by type */
    tag_orvane_extension_data_list attributes;
    tag_st_media_sendrecv_type mode;
    tag_pod_string address;
    int32_t port;
    int32_t bandwidth; /* kbit/s; 0: none */
    int32_t ptime;     /* ms; 0: none */
    int32_t maxptime;
} tag_st_media_info;

typedef struct tag_st_media_data {
    tag_pod_string address;
    int32_t bandwidth;
    tag_st_list media_list; /* of tag_st_media_info */
} tag_st_media_data;

typedef struct tag_st_session_params {
    tag_pod_string local_user;
    tag_pod_string local_display_name;
    tag_pod_string remote_user;
    tag_pod_string remote_display_name;
    tag_st_media_data media;
    tag_orvane_custom_data custom;
} tag_st_session_params;
typedef tag_st_session_params st_session_params;

#ifdef __cplusplus
}
#endif

#endif
