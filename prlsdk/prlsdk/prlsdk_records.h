/* The media SDK's public records: media kinds and directions, device and renderer descriptions,
 * a call's audio, video and custom media, and the list that gathers them. The records never own
 * what they point to. */
#ifndef PRLSDK_RECORDS_H
#define PRLSDK_RECORDS_H

#include "orvcl/pod.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum prlsdk_media_type {
    PRLSDK_MEDIA_TYPE_NONE = 0,
    PRLSDK_MEDIA_TYPE_AUDIO = 1,
    PRLSDK_MEDIA_TYPE_VIDEO = 2,
    PRLSDK_MEDIA_TYPE_CUSTOM = 3
} prlsdk_media_type;

typedef enum prlsdk_media_mode {
    PRLSDK_MEDIA_MODE_NONE = 0,
    PRLSDK_MEDIA_MODE_INACTIVE = 1,
    PRLSDK_MEDIA_MODE_RECVONLY = 2,
    PRLSDK_MEDIA_MODE_SENDONLY = 3,
    PRLSDK_MEDIA_MODE_SENDRECV = 4
} prlsdk_media_mode;

typedef enum prlsdk_connection_type {
    PRLSDK_CONNECTION_DIALUP = 1,
    PRLSDK_CONNECTION_DSL = 2,
    PRLSDK_CONNECTION_LAN = 3
} prlsdk_connection_type;

/* Digits 0 to 9, star 10, pound 11. */
typedef int32_t prlsdk_dtmf_key;

/* 0 to 11; the video pipeline's formats 1 to 12. */
typedef int32_t prlsdk_video_pixel_format;

typedef enum prlsdk_video_render_cb_code {
    PRLSDK_VIDEO_RENDER_FRAME_SIZE = 0, /* data: width, height, a third value */
    PRLSDK_VIDEO_RENDER_NEW_FRAME = 1   /* data: length in bytes, pixel pointer */
} prlsdk_video_render_cb_code;

typedef void (*prlsdk_video_render_cb)(prlsdk_video_render_cb_code code, void* data, void* user);

/* kind 0 external, 1 window, 2 file, 3 local web player; any other kind describes no renderer. */
typedef struct tag_prlsdk_video_render {
    int32_t kind;
    union {
        struct {
            prlsdk_video_pixel_format pixel_format;
            prlsdk_video_render_cb callback;
            void* user;
        } external;
        struct {
            int32_t words[6];
        } window;
        struct {
            tag_pod_string path;
        } file;
        struct {
            int32_t pixel_format;
            uint16_t port;
            tag_pod_string player_path;
            tag_pod_string policy_path;
            tag_pod_string cookie;
        } flash;
    } u;
} tag_prlsdk_video_render;

/* kind 1 RTTTL ring tone, 2 the default device, 3 the device of that name, 4 a video renderer. */
typedef struct tag_prlsdk_media_device_info {
    int32_t kind;
    tag_pod_string name;
    tag_prlsdk_video_render render; /* read for kind 4 only */
} tag_prlsdk_media_device_info;

#define PRLSDK_MAX_DEVICES 10
typedef struct tag_prlsdk_media_device_info_list {
    int32_t count; /* at most 10 are read or written */
    tag_prlsdk_media_device_info devices[PRLSDK_MAX_DEVICES];
} tag_prlsdk_media_device_info_list;

typedef struct tag_prlsdk_audio_media_info {
    prlsdk_media_mode mode;
    uint8_t flag;
    int32_t channel; /* an engine channel to use; 0: the SDK makes its own */
    tag_prlsdk_media_device_info_list capture;
    tag_prlsdk_media_device_info_list render;
} tag_prlsdk_audio_media_info;

typedef struct tag_prlsdk_video_media_info {
    prlsdk_media_mode mode;
    uint8_t flag;
    tag_service_handle channel; /* a pipeline to borrow, or NULL */
    tag_prlsdk_media_device_info_list capture;
    tag_prlsdk_media_device_info_list render;
} tag_prlsdk_video_media_info;

typedef struct tag_prlsdk_custom_media_info {
    prlsdk_media_mode mode;
    uint8_t flag;
    tag_pod_string name; /* compared without regard to case */
    int32_t value;
} tag_prlsdk_custom_media_info;

#define PRLSDK_MAX_CUSTOM_MEDIA 10
typedef struct tag_prlsdk_media_info_list {
    tag_prlsdk_audio_media_info* audio; /* or NULL */
    tag_prlsdk_video_media_info* video; /* or NULL */
    int32_t custom_count;               /* at most 10 are read or written */
    tag_prlsdk_custom_media_info custom[PRLSDK_MAX_CUSTOM_MEDIA];
    tag_pod_string custom_data;
} tag_prlsdk_media_info_list;

/* What the host gives when it creates the SDK. Texts of length 0 or without characters are empty;
 * the folders may use backslashes. The proxy's fields are read only with a proxy kind (1 and 2
 * SOCKS, 3 HTTP); its password is never logged. */
typedef struct prlsdk_create_info {
    tag_pod_string settings_user;
    tag_pod_string user_id;
    tag_pod_string login_id; /* empty: the user id */
    tag_pod_string cache_folder;
    tag_pod_string sounds_folder;
    tag_pod_string work_folder;
    tag_pod_string app_id;
    tag_pod_string client_text;
    int32_t connection_type;                 /* prlsdk_connection_type */
    tag_pod_thread_priority thread_priority; /* 0: the SDK runs only while the host waits */
    int32_t required_version;                /* creation fails above 1 */
    int32_t reserved;
    int32_t proxy_kind;
    tag_pod_string proxy_host;
    uint16_t proxy_port;
    tag_pod_string proxy_user;
    tag_pod_string proxy_password;
} prlsdk_create_info;

/* The payload of host callback 18: the bandwidth test's result in kbit/s. */
typedef struct tag_prlsdk_bw_result {
    uint8_t ok;
    uint32_t upload;
    uint32_t download;
} tag_prlsdk_bw_result;

#ifdef __cplusplus
}
#endif

#endif
