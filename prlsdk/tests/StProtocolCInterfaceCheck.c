/* The signalling service's C interface from a strict C99 program: it compiles as C, and its
 * lifecycle, version and handle checks behave as a C caller expects. */
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "prlsdk/tests/CCheck.h"

#include <stdio.h>
#include <string.h>

/* Takes one service through its life: create, register a callback, start, read back the domain,
   unregister, stop and release. The callback ignores its arguments, as only its registration is
   tested. */
static void on_code(int code, void* data, void* user)
{
    (void)code;
    (void)data;
    (void)user;
}

int main(void)
{
    tag_st_protocol_version version = {0, 0};
    st_protocol_create_info info;
    tag_service_handle* service;
    tag_service_callback_handle* registration;
    char domain[32];
    static const char text[] = "parlane.test";

    CHECK(st_protocol_get_version(&version));
    CHECK(version.major == 1 && version.minor == 0);

    memset(&info, 0, sizeof info);
    info.thread_priority = 1;
    info.version_major = 2;
    /* Only the major version differs from the accepted one below, apart from the domain and
       session fields not yet set. */
    CHECK(st_protocol_create(&info) == NULL);

    info.version_major = 1;
    /* The domain is passed as pointer and length, so the length excludes the terminating zero. */
    info.server_domain.length = (uint32_t)strlen(text);
    info.server_domain.data = text;
    info.session_expires = -1;
    service = st_protocol_create(&info);
    CHECK(service != NULL);
    registration = st_protocol_register_callback(service, on_code, NULL);
    CHECK(registration != NULL);
    st_protocol_start(service);
    st_protocol_retrieve_server_domains(service, domain, (int)sizeof domain);
    CHECK(strcmp(domain, text) == 0);
    CHECK(st_protocol_unregister_callback(service, registration));
    CHECK(!st_protocol_register(NULL, NULL, NULL));
    CHECK(st_protocol_stop(service));
    CHECK(st_protocol_release(service));
    /* Releasing a null handle succeeds, whereas registering with one is refused above. */
    CHECK(st_protocol_release(NULL));
    return failures == 0 ? 0 : 1;
}
