/* The media network service: one service per media component of a call's stream (RTP, RTCP, or
 * both on one path). It gathers the component's local candidates (report 0), connects to the
 * peer's (report 1), carries packets both ways (rm_network_send_data, report 3) and keeps the
 * path alive. Requests are queued to the service's machine; stop, the connection modes and the
 * callback verbs wait until the machine has taken them. Handles are checked against the live
 * services: a null or stale one is logged and refused. No exception leaves these functions. */
#ifndef RM_NETWORK_H
#define RM_NETWORK_H

#include "orvcl/pod.h"
#include "prlsdk/rm_network/rm_network_records.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_rm_network_version {
    int32_t major;
    int32_t minor;
} tag_rm_network_version;

/* The two services of one RTP stream; the client copies the handles and frees the record. */
typedef struct tag_rm_network_rtp_services {
    tag_service_handle rtp;
    tag_service_handle rtcp;
    int32_t count; /* always 2 */
} tag_rm_network_rtp_services;

int rm_network_get_version(tag_rm_network_version* version);

/* Null on failure. */
tag_service_handle rm_network_create(const tag_rm_network_create_info* info);
tag_service_handle rm_network_create_mux_rtp(const tag_rm_network_create_info* info);
tag_rm_network_rtp_services* rm_network_create_rtp(const tag_rm_network_create_info* info);
int rm_network_release(tag_service_handle handle);

void rm_network_start(tag_service_handle handle);
bool rm_network_stop(tag_service_handle handle);
/* remote null: the peer uses ICE. The answer is report 0. */
int rm_network_get_local_connection_info(tag_service_handle handle, const tag_rm_network_remote_dest_info* remote,
                                         uint32_t timeout_ms);
/* The answer is report 1. */
int rm_network_set_remote_dest(tag_service_handle handle, const tag_rm_network_remote_dest_info* remote,
                               uint32_t timeout_ms);
int rm_network_set_connection_mode(tag_service_handle handle, rm_network_conn_mode mode);
int rm_network_hold(tag_service_handle handle);
int rm_network_resume(tag_service_handle handle);
/* Bytes sent, 0 while no path is active, -1 before the component's connection exists or on a
 * bad handle. */
int rm_network_send_data(tag_service_handle handle, const tag_rm_network_raw_data* packet);
tag_service_callback_handle rm_network_register_callback(tag_service_handle handle, tag_service_callback callback,
                                                         void* user);
int rm_network_unregister_callback(tag_service_handle handle, tag_service_callback_handle callback);
/* Runs the queued requests of a service without a thread of its own; false once it has ended. */
bool rm_network_pump_messages(tag_service_handle handle);
/* The event that signals work in the service's queue, for a client that pumps. */
intptr_t rm_network_get_queue_handle(tag_service_handle handle);

#ifdef __cplusplus
}
#endif

#endif
