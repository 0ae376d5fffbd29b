/* flux_audio: the voice engine. One engine per call or player, with pins for the microphone
 * (capture), the speaker (rendering), RTP and RTCP packets in and out (transport) and sound files
 * (local play). Each engine has its own service thread; every event is raised there, one at a
 * time, through the callbacks registered on the engine (and, for packets out, on the pin).
 *
 * Engine and pin handles are checked against the live objects: a stale or unknown handle is
 * refused with NULL, 0 or false and logged. Records hold native pointers in their field order, so
 * their sizes follow the platform. Event payloads are arrays of 32-bit words (the records below);
 * word 1 of a pin event is the pin, as flux_audio_pin_word gives it. */
#ifndef FLUX_AUDIO_H
#define FLUX_AUDIO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "orvcl/pod.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pin of an engine (also of a video pipeline); valid until its release. */
typedef struct tag_pin_dummy tag_pin_dummy;
/* A conference mix; valid until its release. */
typedef struct tag_flux_audio_conference tag_flux_audio_conference;

/* Pin kinds of the transport records. */
#define FLUX_AUDIO_PIN_RTP_INPUT 2
#define FLUX_AUDIO_PIN_RTCP_INPUT 3
#define FLUX_AUDIO_PIN_RTP_OUTPUT 8

/* Device kinds of the create record. */
#define FLUX_AUDIO_DEVICE_DEFAULT 1 /* no device named: the sound server's default */
#define FLUX_AUDIO_DEVICE_SERVICE 3 /* the handle is a prldm_audio device service */

typedef struct tag_flux_audio_create_info {
    tag_pod_thread_priority thread_priority; /* 1: nice -10; 2 and above: real-time round robin at
                                                the value less 1; best effort */
    int32_t word4;
    int32_t word8;
    int32_t word12;
    uint8_t byte16;
    uint8_t byte17;
    int32_t speaker_kind;
    tag_service_handle speaker;
    int32_t microphone_kind;
    tag_service_handle microphone;
    uint8_t byte36;
    uint8_t byte37;
    int32_t word40;
    uint8_t byte44;
    tag_service_handle call_statistics; /* a callstat service, or NULL */
} tag_flux_audio_create_info;

/* Capture and rendering pins: the interval of level events (11) in milliseconds; 0 for none. */
typedef struct flux_audio_level_pin_info {
    int32_t level_interval_ms;
} flux_audio_level_pin_info;

/* RTP (kind 2) or RTCP (kind 3) input. no_data_seconds: event 0 with 8035 once after that many
   seconds without packets while the pin runs (0: never); an RTCP input counts the RTP packets of
   its channel too, so that a late report of a peer whose RTP comes is no silence. Its channel's
   RTP input is the one that hears the source its reports come from, the engine's first until a
   report names one. */
typedef struct flux_audio_input_pin_info {
    int32_t kind;
    int32_t word1;
    int32_t word2;
    int32_t word3;
    int32_t word4;
    int32_t no_data_seconds;
} flux_audio_input_pin_info;

/* RTP output (kind 8); its packets leave through events 7 (RTP) and 8 (RTCP, when rtcp is set). */
typedef struct flux_audio_output_pin_info {
    int32_t kind;
    int32_t word1;
    int32_t word2;
    int32_t word3;
    int32_t word4;
    bool rtcp;
} flux_audio_output_pin_info;

#define FLUX_AUDIO_FORMAT_MP3 1
#define FLUX_AUDIO_FORMAT_WAV 4

/* A sound played from data the host gives through event 5, decoded once all of it has arrived.
   into_call set: mixed into the send path of the engine's call after capture processing; clear:
   played on the speaker only. */
typedef struct flux_audio_local_play_info {
    int32_t format;
    int32_t length; /* bytes in all, when known; 0 otherwise */
    int32_t repeat; /* times the sound plays, one after the other; 0 and 1: once */
    int32_t position_interval_ms; /* event 3 every so often; 0 for none */
    float volume_scale;           /* 1.0: the sound's own level */
    bool into_call;
} flux_audio_local_play_info;

/* Codec records. A packet-size entry is one size (range 0) or a range of sizes, in samples. */
typedef struct flux_audio_packet_size {
    uint8_t range;
    int32_t low;
    int32_t high;
} flux_audio_packet_size;

#define FLUX_AUDIO_NAME_SIZE 64
#define FLUX_AUDIO_CODEC_FLAG_OWN_VAD 1u
#define FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN 2u

typedef struct flux_audio_codec_capability {
    uint8_t reserved0[24];
    int32_t packet_size_count;
    flux_audio_packet_size packet_sizes[30];
    uint8_t reserved388[4];
    int32_t payload_type;
    char payload_name[FLUX_AUDIO_NAME_SIZE];
    int32_t frequency;
    int32_t default_packet_size;
    int32_t channels;
    int32_t rate;
    uint32_t flags;
    uint8_t reserved480[8];
} flux_audio_codec_capability;

typedef struct flux_audio_codec_info {
    int32_t payload_type;
    char payload_name[FLUX_AUDIO_NAME_SIZE];
    int32_t frequency;
    int32_t packet_size; /* samples */
    int32_t channels;
    int32_t rate;
} flux_audio_codec_info;

#define FLUX_AUDIO_CODEC_LIST_SIZE 32
typedef struct flux_audio_codec_list {
    flux_audio_codec_info codecs[FLUX_AUDIO_CODEC_LIST_SIZE];
    int32_t count;
} flux_audio_codec_list;

/* A packet taken in by flux_audio_recieved_transport_data. */
typedef struct flux_audio_transport_data {
    int32_t length;
    const void* data;
} flux_audio_transport_data;

/* A key 0-9, 10 (*) or 11 (#), sent as RFC 4733 events for 100 ms. */
typedef struct flux_audio_dtmf_info {
    tag_pin_dummy* pin; /* the RTP output pin */
    int32_t key;
} flux_audio_dtmf_info;

/* Where an RTP output pin's stream stands: its source, the RTP time and sequence number of its next
   packet, and the clock rate of that time (its send codec's). */
typedef struct flux_audio_send_state {
    uint32_t ssrc;
    uint32_t timestamp;
    uint16_t sequence;
    int32_t clock_rate;
} flux_audio_send_state;

typedef struct flux_audio_vad_info {
    bool enabled;
    int32_t mode;
    uint8_t flags;
} flux_audio_vad_info;

typedef struct flux_audio_noise_suppression_info {
    bool enabled;
    int32_t level; /* 0 mild to 3 strong */
} flux_audio_noise_suppression_info;

typedef struct flux_audio_echo_info {
    bool enabled;
    int32_t mode;
} flux_audio_echo_info;

/* Lip synchronisation: the audio an engine's first RTP input plays now, in its sender's time. */
typedef struct flux_audio_playout_info {
    int32_t known;       /* 1 once a sender report mapped the audio played in the last 500 ms */
    uint32_t sender_ntp; /* the sender's capture time of the audio played now: NTP, middle 32 bits */
    int32_t delay_ms;    /* the playout delay: what the jitter buffer and the decoded samples hold */
} flux_audio_playout_info;

/* What flux_audio_eng_info's voice_engine points at: the engine's calls for a library that reaches
 * the engine through that record without linking this one. */
typedef struct flux_audio_voice_engine {
    bool (*get_playout_info)(tag_service_handle engine, flux_audio_playout_info* info);
} flux_audio_voice_engine;

/* The engine link the video pipeline reads for lip synchronisation: voice_engine is a
 * flux_audio_voice_engine, audio_ch the engine's handle as a number. */
typedef struct flux_audio_eng_info {
    void* voice_engine;
    int32_t reserved[4];
    int32_t audio_ch;
} flux_audio_eng_info;

/* Events. */
typedef enum flux_audio_event_code {
    flux_audio_event_error = 0,           /* flux_audio_pin_event, word 0 the code */
    flux_audio_event_pin_error = 1,       /* flux_audio_pin_event, word 2 the code */
    flux_audio_event_play_started = 2,    /* flux_audio_pin_event */
    flux_audio_event_play_position = 3,   /* flux_audio_pin_event: ms played, ms in all */
    flux_audio_event_play_ended = 4,      /* flux_audio_pin_event */
    flux_audio_event_data_wanted = 5,     /* flux_audio_data_event */
    flux_audio_event_rtp_out = 7,         /* flux_audio_data_event, to the pin's callback */
    flux_audio_event_rtcp_out = 8,        /* flux_audio_data_event, to the pin's callback */
    flux_audio_event_level = 11,          /* flux_audio_pin_event: word 0 side, level, RMS % */
    flux_audio_event_dtmf = 12,           /* flux_audio_pin_event: word 2 the key */
    flux_audio_event_local_stats = 14,    /* flux_audio_local_stats */
    flux_audio_event_remote_stats = 15,   /* flux_audio_remote_stats */
    flux_audio_event_codec_change = 16    /* flux_audio_pin_event: word 2 the payload type */
} flux_audio_event_code;

/* Error codes of events 0 and 1. */
#define FLUX_AUDIO_ERROR_NO_RTP 8035
#define FLUX_AUDIO_ERROR_NOTICE 8082
#define FLUX_AUDIO_ERROR_CODEC 9003 /* also event 1's: an output pin started without a send codec */
#define FLUX_AUDIO_ERROR_MICROPHONE 9004
#define FLUX_AUDIO_ERROR_SPEAKER 9005
#define FLUX_AUDIO_ERROR_SOUND_FILE 9007

#define FLUX_AUDIO_SIDE_CAPTURE 0
#define FLUX_AUDIO_SIDE_RENDER 6

typedef struct flux_audio_pin_event {
    int32_t word0; /* the error code of event 0, the side of event 11 */
    int32_t pin;
    int32_t value[2];
} flux_audio_pin_event;

/* Events 5, 7 and 8: the host sets given to the bytes it took (7, 8) or wrote into data (5). */
typedef struct flux_audio_data_event {
    int32_t word0;
    int32_t pin;
    int32_t length;
    void* data;
    int32_t given;
} flux_audio_data_event;

/* Event 14 after each report sent: what this side sent, and its view of what it received. */
typedef struct flux_audio_local_stats {
    int32_t kind; /* 0 */
    int32_t pin;
    uint32_t packets_sent;
    uint32_t octets_sent;
    int32_t lost;          /* cumulative, of the packets received */
    int32_t fraction_lost; /* percent over the interval */
    int32_t jitter_ms;
    int32_t round_trip_ms;
    uint32_t packets_received;
    uint32_t octets_received;
    uint32_t remote_ssrc;
    int32_t quality; /* 0 good, 1 bad */
} flux_audio_local_stats;

/* Event 15 after each report received: what the peer sent, and its view of our packets. */
typedef struct flux_audio_remote_stats {
    int32_t kind; /* 1 */
    int32_t pin;
    uint32_t packets;
    uint32_t octets;
    int32_t lost;
    int32_t fraction_lost;
    int32_t jitter_ms;
    int32_t round_trip_ms;
    uint32_t ssrc;
    int32_t quality;
} flux_audio_remote_stats;

typedef void (*flux_audio_callback_fn)(int code, void* data, void* user);

/* The 32-bit word by which events name a pin. */
int32_t flux_audio_pin_word(const tag_pin_dummy* pin);

/* Counted per process: the engine works between the first init and the last free. */
bool flux_audio_init(void);
void flux_audio_free(void);

tag_service_handle flux_audio_create(const tag_flux_audio_create_info* info);
bool flux_audio_start(tag_service_handle engine);
/* Each started RTP output with RTCP sends its BYE before the stop returns (from a callback of the
   engine: at its next block). An output released first sends none. */
bool flux_audio_stop(tag_service_handle engine);
/* Returns when no callback of the engine runs or can start. */
bool flux_audio_release(tag_service_handle engine);

tag_service_callback_handle flux_audio_register_callback(tag_service_handle engine, flux_audio_callback_fn fn, void* user);
/* Returns when the callback neither runs nor can start. */
bool flux_audio_unregister_callback(tag_service_handle engine, tag_service_callback_handle registration);

tag_pin_dummy* flux_audio_create_capture_pin(tag_service_handle engine, const flux_audio_level_pin_info* info);
tag_pin_dummy* flux_audio_create_rendering_pin(tag_service_handle engine, const flux_audio_level_pin_info* info);
tag_pin_dummy* flux_audio_create_transport_input_pin(tag_service_handle engine, const flux_audio_input_pin_info* info);
tag_pin_dummy* flux_audio_create_transport_output_pin(tag_service_handle engine, const flux_audio_output_pin_info* info);
tag_pin_dummy* flux_audio_create_local_play_pin(tag_service_handle engine, const flux_audio_local_play_info* info);
bool flux_audio_pin_start(tag_service_handle engine, tag_pin_dummy* pin);
bool flux_audio_pin_stop(tag_service_handle engine, tag_pin_dummy* pin);
/* Returns when no callback concerning the pin runs or can start. */
bool flux_audio_release_pin(tag_service_handle engine, tag_pin_dummy* pin);
/* Events 7 and 8 of this pin; one registration per pin, replaced by the next. */
tag_service_callback_handle flux_audio_pin_register_cb(tag_service_handle engine, tag_pin_dummy* pin,
                                                       flux_audio_callback_fn fn, void* user);

bool flux_audio_pin_set_mute(tag_service_handle engine, tag_pin_dummy* pin, bool mute);
bool flux_audio_pin_get_volume(tag_service_handle engine, tag_pin_dummy* pin, int* volume);
bool flux_audio_pin_set_volume(tag_service_handle engine, tag_pin_dummy* pin, int volume); /* 0 to 255 */
bool flux_audio_pin_set_audio_volume_scale(tag_service_handle engine, tag_pin_dummy* pin, float scale);

int flux_audio_count_codecs(void);
bool flux_audio_get_codec_info(int index, flux_audio_codec_info* info);
bool flux_audio_get_codec_capability(int index, flux_audio_codec_capability* capability);
/* The codecs an RTP output pin sends (the first that the engine has) or an RTP input pin takes. */
bool flux_audio_update_send_codec(tag_service_handle engine, tag_pin_dummy* pin, const flux_audio_codec_list* list);
bool flux_audio_update_recv_codec(tag_service_handle engine, tag_pin_dummy* pin, const flux_audio_codec_list* list);

/* Both need the pin's send codec. Setting a state taken from an earlier pin carries that stream on
   (its next packet starts a talkspurt); refused when the clock rates differ. */
bool flux_audio_pin_get_send_state(tag_service_handle engine, tag_pin_dummy* pin, flux_audio_send_state* state);
bool flux_audio_pin_set_send_state(tag_service_handle engine, tag_pin_dummy* pin, const flux_audio_send_state* state);

/* A packet for a started transport input pin, from any thread; copied before the return. */
bool flux_audio_recieved_transport_data(tag_service_handle engine, tag_pin_dummy* pin,
                                        const flux_audio_transport_data* data, int reserved);

bool flux_audio_send_dtmf(tag_service_handle engine, const flux_audio_dtmf_info* info);
/* A conference's mix: the engines in one hear each other's peers, and nothing of another mix.
   Its release takes every engine out of it. */
tag_flux_audio_conference* flux_audio_create_conference(void);
bool flux_audio_release_conference(tag_flux_audio_conference* conference);
/* The mix that the engine joins through flux_audio_add_to_conference; NULL for none. An engine in
   another mix leaves it. */
bool flux_audio_set_conference(tag_service_handle engine, tag_flux_audio_conference* conference);
/* All three flags true: join the engine's conference mix (refused without one); all false: leave
   it. */
bool flux_audio_add_to_conference(tag_service_handle engine, bool contribute, bool take, bool reserved);

bool flux_audio_set_vad_info(tag_service_handle engine, const flux_audio_vad_info* info);
bool flux_audio_set_echo_info(tag_service_handle engine, const flux_audio_echo_info* info);
bool flux_audio_set_noise_suppression_info(tag_service_handle engine, const flux_audio_noise_suppression_info* info);

bool flux_audio_get_audio_eng(tag_service_handle engine, flux_audio_eng_info* info);
/* False for an unknown engine; known stays 0 until sender reports and played audio give the time. */
bool flux_audio_get_playout_info(tag_service_handle engine, flux_audio_playout_info* info);

#ifdef __cplusplus
}
#endif

/* The records' layouts. */
#if defined(__cplusplus)
#define FLUX_AUDIO_STATIC_ASSERT(cond, msg) static_assert(cond, #msg)
#else
#define FLUX_AUDIO_STATIC_ASSERT(cond, msg) typedef char flux_audio_assert_##msg[(cond) ? 1 : -1]
#endif
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_codec_capability) == 488, capability_size);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, packet_size_count) == 24, capability_count);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, packet_sizes) == 28, capability_sizes);
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_packet_size) == 12, packet_size_entry);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, payload_type) == 392, capability_type);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, payload_name) == 396, capability_name);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, frequency) == 460, capability_frequency);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, default_packet_size) == 464, capability_default);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, channels) == 468, capability_channels);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, rate) == 472, capability_rate);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_capability, flags) == 476, capability_flags);
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_codec_info) == 84, codec_info_size);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_codec_list, count) == 32 * 84, codec_list_count);
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_input_pin_info) == 24, input_pin_size);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_output_pin_info, rtcp) == 20, output_pin_flag);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_local_play_info, into_call) == 20, local_play_flag);
FLUX_AUDIO_STATIC_ASSERT(offsetof(tag_flux_audio_create_info, byte16) == 16, create_byte16);
FLUX_AUDIO_STATIC_ASSERT(offsetof(tag_flux_audio_create_info, speaker_kind) == 20, create_speaker_kind);
FLUX_AUDIO_STATIC_ASSERT(offsetof(tag_flux_audio_create_info, speaker) == 24, create_speaker);
FLUX_AUDIO_STATIC_ASSERT(offsetof(tag_flux_audio_create_info, microphone) == 24 + 2 * sizeof(void*), create_microphone);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_data_event, length) == 8, data_event_length);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_data_event, data) == (sizeof(void*) == 4 ? 12 : 16), data_event_data);
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_local_stats) == 12 * 4, local_stats_size);
FLUX_AUDIO_STATIC_ASSERT(sizeof(flux_audio_remote_stats) == 10 * 4, remote_stats_size);
FLUX_AUDIO_STATIC_ASSERT(offsetof(flux_audio_eng_info, audio_ch) == sizeof(void*) + 16, eng_info_channel);
#undef FLUX_AUDIO_STATIC_ASSERT

#endif
