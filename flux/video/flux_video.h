/* flux_video: the video media pipeline. A host makes a pipeline per call, puts pins on it
 * (camera capture, RTP and RTCP input and output, renderers, recorders) and drives it through
 * requests that run on the pipeline's own thread, or on the host thread that pumps it.
 *
 * Pipeline handles are checked against the live pipelines and pin handles against the pins of
 * their pipeline: a stale handle gets NULL, 0 or false. Records are copied by value (sizeof), so
 * their sizes follow the platform: a pointer widens the records that hold one on 64-bit builds. */
#ifndef FLUX_VIDEO_H
#define FLUX_VIDEO_H

#include <stdbool.h>
#include <stdint.h>

#include "orvcl/pod.h"
#include "platform/flux_audio/flux_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pin of a pipeline (tag_pin_dummy, shared with the audio engine); valid until
   flux_video_release_pin. */

typedef enum flux_pin_type {
    flux_pin_capture = 0,
    flux_pin_auxin = 1,
    flux_pin_rtp_input = 2,
    flux_pin_rtcp_input = 3,
    flux_pin_broadcast = 4,
    flux_pin_local_play = 5,
    flux_pin_rendering_device = 6,
    flux_pin_auxout = 7,
    flux_pin_rtp_output = 8,
    flux_pin_local_rec = 9,
    flux_pin_local_rendering = 10,
    flux_pin_file_rendering = 11,
    flux_pin_local_file_rendering = 12
} flux_pin_type;

/* Pixel formats of delivered frames and snapshots, 1 to 12, handed to the engine. */
typedef int32_t flux_video_pixel_format;

/* Pin callback codes. */
typedef enum flux_event_code { flux_event_write_rtp = 7, flux_event_write_rtcp = 8 } flux_event_code;

/* Error codes shared with the audio pipeline; 0 is success. */
typedef int32_t flux_error_code;
#define FLUX_ERROR_NO_PICTURE 120103
#define FLUX_ERROR_PICTURE_BACK 120104
#define FLUX_ERROR_GRAPH_START 12105

/* Service callback codes (payloads in the comments), and pin callback code 12. */
typedef enum flux_video_event_code {
    flux_video_event_error = 0,          /* int: flux_error_code */
    flux_video_event_pin_start_failed = 1, /* flux_video_pin_event_data */
    flux_video_event_pin_started = 2,    /* flux_video_pin_event_data */
    flux_video_event_transform = 12,     /* pin callback: flux_video_transform_data */
    flux_video_event_performance = 13,   /* int */
    flux_video_event_brightness = 14,    /* int */
    flux_video_event_local_frame_rate = 15, /* int */
    flux_video_event_local_frame_size = 16, /* two ints */
    flux_video_event_incoming_rate = 17, /* two ints: frame rate, bit rate */
    flux_video_event_incoming_codec = 18, /* three ints */
    flux_video_event_incoming_csrc = 19, /* two ints: source, flag */
    flux_video_event_codec_config = 20,  /* int length, then 64 bytes */
    flux_video_event_key_frame = 21,     /* none */
    flux_video_event_snapshot = 25       /* flux_video_snapshot_data */
} flux_video_event_code;

typedef void (*flux_video_callback_fn)(int code, void* data, void* user);
typedef void (*flux_video_frame_size_fn)(int, int, int, void* user);
typedef void (*flux_video_frame_fn)(unsigned char* frame, int length, void* user);

typedef struct flux_video_version {
    int32_t major;
    int32_t minor;
} flux_video_version;

typedef struct tag_flux_video_create_info {
    tag_pod_thread_priority thread_priority; /* 0: no thread, the host pumps */
    int32_t required_major;                  /* creation fails above 1 */
    int32_t required_minor;
    int32_t reserved0;
    bool reserved_flags[3];
    tag_service_handle callstat;       /* call statistics collector, or NULL */
    int32_t capture_kind;              /* 3 when capture_device names a camera */
    tag_service_handle capture_device; /* camera service of prldm_video, or NULL */
    void* engine_context;
    int32_t reserved1[4];
    int32_t audio_ch; /* audio channel the engine channel is made with; -1 for none */
} tag_flux_video_create_info;
typedef tag_flux_video_create_info flux_video_create_info;

typedef struct flux_video_codec_info {
    int8_t pltype;
    char plname[64];
    int32_t bitRate;
    int32_t maxBitRate;
    uint8_t frameRate;
    uint16_t height;
    uint16_t width;
    int8_t quality;
    int8_t codecSpecific;
    int8_t configParameterSize; /* bytes of configParameters in use, 0 to 64 */
    char configParameters[64];
} flux_video_codec_info;

#define FLUX_VIDEO_MAX_CODECS 32
typedef struct flux_video_codec_list {
    flux_video_codec_info codecs[FLUX_VIDEO_MAX_CODECS];
    int32_t numCodecs; /* 0 to 32 */
} flux_video_codec_list;

/* A picture size an engine codec supports: five groups of {kind, first, second}; kind 0 carries
   one value, kind 1 a range. Groups: (unused), width, height, bit rate, frame rate. */
typedef struct flux_video_size_entry {
    int32_t words[15];
} flux_video_size_entry;

typedef struct flux_video_codec_capability {
    flux_video_codec_info codec;
    int32_t num_sizes;
    flux_video_size_entry sizes[20];
} flux_video_codec_capability;

typedef struct flux_video_stats {
    uint16_t fraction_lost;
    uint32_t cum_lost;
    uint32_t ext_max;
    uint32_t jitter;
    int32_t rtt;
    int32_t bytes_sent;
    int32_t packets_sent;
    int32_t bytes_received;
    int32_t packets_received;
    uint32_t reserved; /* never written */
    flux_video_codec_info send_codec;
    flux_video_codec_info recv_codec;
} flux_video_stats;

typedef struct flux_data {
    uint32_t len;
    unsigned char* data;
} flux_data;

/* Payload of pin callback codes 7 and 8; a callback sets written to the bytes it sent. */
typedef struct flux_ed_write_data {
    flux_pin_type pin_type;
    tag_pin_dummy* pin;
    flux_data data;
    int32_t written;
} flux_ed_write_data;

typedef struct flux_video_pin_event_data {
    int32_t pin_type;
    tag_pin_dummy* pin;
    flux_error_code result; /* code 1 only */
} flux_video_pin_event_data;

typedef struct flux_video_snapshot_data {
    int32_t pin_type;
    tag_pin_dummy* pin;
    flux_video_pixel_format format;
    int32_t width;
    int32_t height;
    unsigned char* data;
    int32_t length;
} flux_video_snapshot_data;

typedef struct flux_video_transform_data {
    int32_t pin_type;
    tag_pin_dummy* pin;
    int32_t filter_type; /* 3 from a capture pin, 1 from a window renderer */
    unsigned char* data;
    int32_t size;
} flux_video_transform_data;

typedef struct flux_video_capture_pin_info {
    tag_service_handle capture_device; /* NULL: the first camera */
} flux_video_capture_pin_info;

typedef struct flux_video_transport_input_pin_info {
    flux_pin_type pin_type; /* 2 RTP, 3 RTCP */
    int32_t reserved[4];
} flux_video_transport_input_pin_info;

typedef struct flux_video_transport_output_pin_info {
    flux_pin_type pin_type; /* 8 */
    int32_t reserved[4];
    int32_t rtcp_enabled;
} flux_video_transport_output_pin_info;

/* render_type 0: window form; 1: frame form. */
typedef struct flux_video_rendering_info {
    int32_t render_type;
    union {
        struct {
            void* hWnd;
            int32_t z_order;
            float left, top, right, bottom;
        } window;
        struct {
            flux_video_pixel_format format;
            flux_video_frame_size_fn on_frame_size;
            flux_video_frame_fn on_frame;
            void* user;
            int32_t reserved[2];
        } frame;
    } u;
} flux_video_rendering_info;
typedef flux_video_rendering_info flux_video_local_rendering_info;

typedef struct flux_video_file_render_info {
    flux_video_codec_info codec;
    int32_t path_len;
    const char* path;
} flux_video_file_render_info;
typedef flux_video_file_render_info flux_video_local_file_render_info;

/* Records the pipeline reads nothing of. */
typedef struct flux_video_input_pin_info {
    int32_t reserved;
} flux_video_input_pin_info;
typedef flux_video_input_pin_info flux_video_auxin_pin_info;
typedef flux_video_input_pin_info flux_video_broadcast_pin_info;
typedef flux_video_input_pin_info flux_video_local_play_pin_info;
typedef struct flux_video_output_pin_info {
    int32_t reserved;
} flux_video_output_pin_info;
typedef flux_video_output_pin_info flux_video_auxout_pin_info;
typedef flux_video_output_pin_info flux_video_local_rec_pin_info;

/* flux_audio_eng_info, the audio engine's record for lip synchronisation, is flux_audio.h's. */

/* Process-wide: once per process, and one free per init. */
bool flux_video_init(void);
void flux_video_free(void);
bool flux_video_get_version(flux_video_version* version);

/* Pipelines. stop before release; a release without stop stops the pipeline itself. */
tag_service_handle flux_video_create(const tag_flux_video_create_info* info);
bool flux_video_start(tag_service_handle service);
bool flux_video_stop(tag_service_handle service);
bool flux_video_release(tag_service_handle service);
/* Runs the queued requests on the calling thread (pipelines without a thread); false once the
   pipeline has ended or for a stale handle. */
bool flux_video_pump_messages(tag_service_handle service);
/* The queue's wake-up event, opaque. */
void* flux_video_get_queue_handle(tag_service_handle service);

/* Pins. A waiting request made on the pipeline's own thread fails at once. */
tag_pin_dummy* flux_video_create_capture_pin(tag_service_handle service, const flux_video_capture_pin_info* info);
tag_pin_dummy* flux_video_create_transport_input_pin(tag_service_handle service,
                                                     const flux_video_transport_input_pin_info* info);
tag_pin_dummy* flux_video_create_transport_output_pin(tag_service_handle service,
                                                      const flux_video_transport_output_pin_info* info);
tag_pin_dummy* flux_video_create_rendering_device_pin(tag_service_handle service,
                                                      const flux_video_rendering_info* info);
tag_pin_dummy* flux_video_create_local_rendering_pin(tag_service_handle service,
                                                     const flux_video_local_rendering_info* info);
tag_pin_dummy* flux_video_create_file_rendering_pin(tag_service_handle service,
                                                    const flux_video_file_render_info* info);
tag_pin_dummy* flux_video_create_local_file_rendering_pin(tag_service_handle service,
                                                          const flux_video_local_file_render_info* info);
/* Kinds without pins: always NULL. */
tag_pin_dummy* flux_video_create_auxin_pin(tag_service_handle service, const flux_video_auxin_pin_info* info);
tag_pin_dummy* flux_video_create_auxout_pin(tag_service_handle service, const flux_video_auxout_pin_info* info);
tag_pin_dummy* flux_video_create_broadcast_pin(tag_service_handle service, const flux_video_broadcast_pin_info* info);
tag_pin_dummy* flux_video_create_local_play_pin(tag_service_handle service,
                                                const flux_video_local_play_pin_info* info);
tag_pin_dummy* flux_video_create_local_rec_pin(tag_service_handle service, const flux_video_local_rec_pin_info* info);
bool flux_video_release_pin(tag_service_handle service, tag_pin_dummy* pin);
/* The outcome arrives as service callback 2 (started) or 1 (failed). */
bool flux_video_pin_start(tag_service_handle service, tag_pin_dummy* pin);
bool flux_video_pin_stop(tag_service_handle service, tag_pin_dummy* pin);
bool flux_video_start_graph(tag_service_handle service);
bool flux_video_stop_graph(tag_service_handle service);

/* Codecs. Indexes outside the engine's list fail; the records are written on success only. */
int flux_video_count_codecs(tag_service_handle service);
bool flux_video_get_codec_info(tag_service_handle service, int index, flux_video_codec_info* info);
bool flux_video_get_codec_capability(tag_service_handle service, int index, flux_video_codec_capability* capability);
/* Lists with numCodecs above 32 are refused. */
bool flux_video_update_send_codec(tag_service_handle service, tag_pin_dummy* pin, const flux_video_codec_list* list);
bool flux_video_update_recv_codec(tag_service_handle service, tag_pin_dummy* pin, const flux_video_codec_list* list);
bool flux_video_enable_filter(tag_service_handle service, int filter_type, int flag);

/* Renderers and snapshots. */
bool flux_video_get_snapshot(tag_service_handle service, tag_pin_dummy* pin, flux_video_pixel_format format);
bool flux_video_on_paint(tag_service_handle service, tag_pin_dummy* pin, void* paint_context);
bool flux_video_on_size(tag_service_handle service, tag_pin_dummy* pin);
bool flux_video_on_display_mode(tag_service_handle service, tag_pin_dummy* pin);
/* The record is copied; the caller's may go away at once. */
bool flux_video_set_audio_info(tag_service_handle service, const flux_audio_eng_info* info);
bool flux_video_pin_set_loop_mode(tag_service_handle service, tag_pin_dummy* pin, int mode);

/* Callbacks. Registrations overtake the requests already queued. */
tag_service_callback_handle flux_video_register_callback(tag_service_handle service, flux_video_callback_fn callback,
                                                         void* user);
bool flux_video_unregister_callback(tag_service_handle service, tag_service_callback_handle handle);
void* flux_video_pin_register_cb(tag_service_handle service, tag_pin_dummy* pin, flux_video_callback_fn callback,
                                 void* user);
bool flux_video_pin_unregister_cb(tag_service_handle service, tag_pin_dummy* pin, void* handle);

/* Received packets, on the caller's thread: RTP for an RTP input pin, RTCP for an RTCP input pin;
   false for any other handle. A release of the pin waits until the call has left it. */
bool flux_video_recieved_transport_data(tag_pin_dummy* pin, const flux_data* data);

#ifdef __cplusplus
} /* extern "C" */

/* Exported under C++ names. */
bool flux_video_get_send_codec_info(tag_service_handle service, flux_video_codec_info* info);
bool flux_video_get_recv_codec_info(tag_service_handle service, flux_video_codec_info* info);
bool flux_video_recieved_capture_data(tag_pin_dummy* pin, const flux_data* data, int, int);
bool flux_video_pin_update_codecs(tag_service_handle service, tag_pin_dummy* pin, int);

static_assert(sizeof(flux_video_codec_info) == 152, "the codec record crosses the interface by size");
#endif

#endif
