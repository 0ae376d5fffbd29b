/* prldm_audio_device: the machine's audio input and output devices. A device is named by its
 * direction and an index into the latest enumeration of that direction; each pair of a device and
 * one of its data sources is one entry. Calls run on the caller's thread under one module lock;
 * no callback code is ever raised. Functions return 1 for success and 0 for failure; a create
 * gives NULL on failure. Handles are checked against the live services. */
#ifndef PRLDM_AUDIO_DEVICE_H
#define PRLDM_AUDIO_DEVICE_H

#include <stdbool.h>
#include <stdint.h>

#include "orvcl/pod.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum prldm_device_type { prldm_device_input = 0, prldm_device_output = 1 } prldm_device_type;

typedef uint32_t prldm_audio_device_id;

typedef struct tag_prldm_audio_device_create_info {
    int32_t thread;        /* recorded only: the service has no thread */
    int32_t version_major; /* required; the library is 1.0 */
    int32_t version_minor;
    int32_t type_;         /* 0 input, any other value output */
    int32_t device_index_; /* below the latest count of that direction */
} tag_prldm_audio_device_create_info;

typedef struct tag_prldm_audio_device_info {
    int32_t id_;
    int32_t type_;      /* 0 input, 1 output */
    char name_[128];    /* the device's unique id, a tab and the data source id in decimal */
    int32_t flag;       /* bit 0: the system's current default of the direction */
    char pname_[128];   /* the kind of hardware */
    int32_t sysid_;     /* the same as id_ */
} tag_prldm_audio_device_info;

/* Writes major 1 and minor 0. */
int prldm_audio_device_get_version(int version[2]);
/* Enumerates the direction and returns its number of entries; 0 for another value. */
int prldm_audio_device_count_devices(prldm_device_type type);
tag_service_handle prldm_audio_device_create(const tag_prldm_audio_device_create_info* info);
/* Destroys the service (NULL allowed) and returns 1. */
int prldm_audio_device_release(tag_service_handle device);
int prldm_audio_device_get_info(tag_service_handle device, tag_prldm_audio_device_info* info);
/* The name a user is shown, cut to length - 1 bytes on a character boundary and terminated; a
   length of 0 or less writes nothing. */
int prldm_audio_device_display_name(tag_service_handle device, char* buffer, int length);
int prldm_audio_device_start(tag_service_handle device);
int prldm_audio_device_stop(tag_service_handle device);
/* Muting is not supported: 0, nothing changes. */
int prldm_audio_device_mute(tag_service_handle device, bool mute);
/* Writes false. */
int prldm_audio_device_is_muted(tag_service_handle device, bool* muted);
tag_service_callback_handle prldm_audio_device_register_callback(tag_service_handle device,
                                                                 tag_service_callback callback, void* user);
int prldm_audio_device_unregister_callback(tag_service_handle device, tag_service_callback_handle registration);

#ifdef __cplusplus
}
#endif

#endif
