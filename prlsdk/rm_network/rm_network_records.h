/* The records that cross the media network service's C interface: the create record, the peer's
 * connection info for one component, media packets, the connection modes, the report codes of
 * the client callback and their payloads. The records never own what they point to. */
#ifndef RM_NETWORK_RECORDS_H
#define RM_NETWORK_RECORDS_H

#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/orvane_extension.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One side's profile. */
typedef struct tag_rm_network_profile {
    int32_t ice_version; /* connectivity-check dialect; 3 means no checks */
    bool is_callee;
    tag_pod_string relay_token;
    int32_t nat_type;
} tag_rm_network_profile;

typedef struct tag_rm_network_create_info {
    tag_pod_thread_priority thread_priority; /* 0: the client pumps the service */
    tag_rm_network_profile local_profile;
    tag_rm_network_profile remote_profile;
    tag_pod_string relay_vip;
    uint16_t relay_port;
    tag_pod_string stun_vip;
    uint16_t stun_port;
    tag_pod_string local_ip;
    int32_t network_choice; /* 0 relay only, 1 local UDP and STUN, 2 all three */
    int32_t proxy_type;
    tag_pod_string proxy_ip;
    uint16_t proxy_port;
    tag_pod_string proxy_user;
    tag_pod_string proxy_password;
    int32_t keep_alive_length;
    const char* keep_alive_data; /* sent unchanged */
    int32_t keep_alive_interval; /* milliseconds; 0: no keep-alive timer */
    int32_t media_type;          /* 0 audio, 1 video, other values other media */
    tag_service_handle stats_handle; /* call statistics of the component's path */
} tag_rm_network_create_info;

/* 1 RTP, 2 RTCP; any other value means both multiplexed on one path. */
typedef int32_t tag_st_media_component_type;

/* The peer's connection info for one component, as the call signalling brought it. */
typedef struct tag_rm_network_remote_dest_info {
    int32_t status_tag; /* echoed in every connection status report */
    tag_pod_string ip;
    uint16_t port; /* 0: none */
    tag_orvane_extension_data_list attributes;
} tag_rm_network_remote_dest_info;

/* One media packet, outgoing or received. */
typedef struct tag_rm_network_raw_data {
    int32_t length;
    const char* data;
} tag_rm_network_raw_data;

typedef enum rm_network_conn_mode {
    rm_network_conn_send_only = 0,
    rm_network_conn_receive_only = 1,
    rm_network_conn_send_receive = 2,
    rm_network_conn_inactive = 3
} rm_network_conn_mode;

typedef enum rm_network_event_code {
    rm_network_local_connection_info = 0, /* tag_rm_network_local_connection_info */
    rm_network_connection_status = 1,     /* tag_rm_network_connection_status */
    rm_network_channel_status = 2,        /* tag_rm_network_channel_status */
    rm_network_data_received = 3          /* tag_rm_network_raw_data */
} rm_network_event_code;

typedef struct tag_rm_network_local_connection_info {
    int32_t status; /* 0 success, 1 failure */
    tag_pod_string error;
    tag_pod_string ip;
    uint16_t port;
    tag_orvane_extension_data_list attributes;
} tag_rm_network_local_connection_info;

typedef struct tag_rm_network_connection_status {
    int32_t status_tag;
    tag_pod_string reason; /* empty when connected, else "TIMEOUT", "UNKNOWN", ... */
    int32_t code;          /* 0 connected, 2 timed out, 1 any other failure */
} tag_rm_network_connection_status;

/* The path of one component: its channel, addresses and state. The texts are valid during the
   report only. */
typedef struct tag_rm_network_channel_status {
    int32_t comp;
    int32_t channel; /* 1 local UDP, 2 STUN, 3 relay over UDP, 4 relay over TCP, -1 other */
    int32_t local_ip_length;
    const char* local_ip;
    uint16_t local_port;
    int32_t dest_ip_length;
    const char* dest_ip;
    uint16_t dest_port;
    bool connected;
    bool active;
} tag_rm_network_channel_status;

#ifdef __cplusplus
}
#endif

#endif
