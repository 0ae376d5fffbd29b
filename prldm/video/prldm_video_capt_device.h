/* prldm_video_capt_device: the cameras that the video engine knows, and a capture device service
 * per camera used in a call (a handle that carries the camera's description to the video
 * pipeline). Functions return 1 for success and 0 for failure; a create gives NULL on failure.
 * Handles are checked against the live services: a stale one gets 0. */
#ifndef PRLDM_VIDEO_CAPT_DEVICE_H
#define PRLDM_VIDEO_CAPT_DEVICE_H

#include <stdint.h>

#include "orvcl/pod.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_prldm_video_capt_device_create_info {
    int32_t thread;        /* priority of the service's thread; 0: the service runs when pumped */
    int32_t version_major; /* required; the library is 1.0 */
    int32_t version_minor;
    int32_t device_index;  /* the camera's index in the engine's list */
} tag_prldm_video_capt_device_create_info;

typedef struct tag_prldm_video_capt_device_info {
    int32_t id_;             /* the camera's index in the engine's list */
    char name_[128];         /* the engine's id of the camera: what opens it */
    char display_name_[128]; /* the name a user is shown */
    uint8_t default_;        /* 1 for every camera read */
} tag_prldm_video_capt_device_info;

/* Writes major 1 and minor 0. */
int prldm_video_capt_device_get_version(int version[2]);
/* The number of cameras, at most 100. */
int prldm_video_capt_device_count(void);
tag_service_handle prldm_video_capt_device_create(const tag_prldm_video_capt_device_create_info* info);
/* Destroys the service (NULL allowed) and returns 1. */
int prldm_video_capt_device_release(tag_service_handle device);
int prldm_video_capt_device_get_info(tag_service_handle device, tag_prldm_video_capt_device_info* info);
/* Changes nothing; returns 1. */
int prldm_video_capt_device_start(tag_service_handle device);
/* Stops the service's machine and waits until it is final; a second stop returns at once. */
int prldm_video_capt_device_stop(tag_service_handle device);
/* The registration's handle, or NULL when the service refuses it. No callback code is raised. */
tag_service_callback_handle prldm_video_device_register_callback(tag_service_handle device,
                                                                 tag_service_callback callback, void* user);
int prldm_video_device_unregister_callback(tag_service_handle device, tag_service_callback_handle registration);

#ifdef __cplusplus
}
#endif

#endif
