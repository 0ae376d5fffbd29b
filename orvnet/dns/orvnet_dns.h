/* The DNS service: resolves one host name asynchronously and reports the result through
 * callbacks. Calling order: create, register_callback, start, (callback), unregister_callback,
 * stop, release. A priority of 0 in the create info means the host pumps the service
 * (orvnet_dns_pump_messages, or inside the synchronous calls); any other value gives the service
 * a thread of its own. Every function refuses a handle that names no live service. */
#ifndef ORVNET_DNS_H
#define ORVNET_DNS_H

#include <stdbool.h>
#include <stdint.h>

#include "orvcl/pod.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tag_orvnet_dns_create_info {
    tag_pod_thread_priority thread_priority; /* 0: pumped by the host */
    int required_version;                    /* the lowest major version the caller accepts */
    int reserved;                            /* kept, not used */
    tag_pod_string host_name;
} tag_orvnet_dns_create_info;

typedef struct tag_orvnet_dns_version {
    int major;
    int minor;
} tag_orvnet_dns_version;

/* Callback codes; data points at a tag_orvnet_dns_host or a tag_orvnet_dns_error. */
typedef enum tag_orvnet_dns_event_code {
    orvnet_dns_resolved = 0,
    orvnet_dns_failed = 1
} tag_orvnet_dns_event_code;

typedef enum tag_orvnet_dns_error_code {
    orvnet_dns_error_other = 0,         /* any failure but the one below */
    orvnet_dns_error_lookup_failed = 1, /* the name lookup itself failed */
    orvnet_dns_error_reserved = 2       /* not produced by the service */
} tag_orvnet_dns_error_code;

/* Texts point into the service's own copy and are valid only during the callback. An empty list
 * has the count 0 and a null array. */
typedef struct tag_orvnet_dns_host {
    tag_pod_string host_name;
    uint32_t address_count;
    tag_pod_string* addresses; /* dotted IPv4 texts */
    uint32_t alias_count;
    tag_pod_string* aliases;
} tag_orvnet_dns_host;

typedef struct tag_orvnet_dns_error {
    tag_pod_string host_name;
    int error_code; /* tag_orvnet_dns_error_code */
} tag_orvnet_dns_error;

bool orvnet_dns_get_version(tag_orvnet_dns_version* version);
/* NULL when the info is missing, the required version is above this service's, or the service
 * cannot be built. */
tag_service_handle orvnet_dns_create(const tag_orvnet_dns_create_info* info);
/* Synchronous; NULL when the registration failed. */
tag_service_callback_handle orvnet_dns_register_callback(tag_service_handle service,
                                                         tag_service_callback callback, void* user);
void orvnet_dns_start(tag_service_handle service);
/* Synchronous; then waits up to 50 ms for the final state. Returns also when the service was
 * never started. */
void orvnet_dns_stop(tag_service_handle service);
bool orvnet_dns_unregister_callback(tag_service_handle service, tag_service_callback_handle callback);
/* Destroys the service now, or once its lookup has ended when one still runs. */
bool orvnet_dns_release(tag_service_handle service);
/* Destroys the released services whose lookup has ended. */
void orvnet_dns_garbage_collection(void);
/* Runs queued events on the caller's thread; false once the machine has ended. */
bool orvnet_dns_pump_messages(tag_service_handle service);
/* Waits up to ms (-1: no limit) until a lookup has finished; true once per finished lookup. */
bool orvnet_dns_wait(tag_service_handle service, int ms);
/* The queue's wake-up event, for hosts that wait on it before pumping. */
void* orvnet_dns_get_queue_handle(tag_service_handle service);

#ifdef __cplusplus
}
#endif

#endif /* ORVNET_DNS_H */
