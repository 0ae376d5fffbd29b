/* The call session service's C interface from a strict C99 program: it compiles as C, and its
 * version, creation and handle checks behave as a C caller expects. */
#include "prlsdk/st_session/st_session.h"
#include "prlsdk/tests/CCheck.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    int32_t version[2] = {0, 0};
    tag_st_session_create_info info;
    st_session_media_params media;

    CHECK(st_session_get_version(version) == 1);
    CHECK(version[0] == 1 && version[1] == 0);

    /* An outgoing call over no signalling service gets no call handle: no service. */
    memset(&info, 0, sizeof info);
    info.thread_priority = 1;
    info.version_major = 1;
    info.direction = ST_SESSION_DIR_OUTGOING;
    CHECK(st_session_create(&info) == NULL);
    info.version_major = 2;
    CHECK(st_session_create(&info) == NULL);
    CHECK(st_session_create(NULL) == NULL);

    /* A null handle is refused by every verb. */
    memset(&media, 0, sizeof media);
    CHECK(!st_session_make_outgoing(NULL, &media));
    CHECK(!st_session_accept_incoming(NULL, &media));
    CHECK(st_session_stop(NULL) == 0);
    CHECK(st_session_register_callback(NULL, NULL, NULL) == NULL);
    CHECK(st_session_get_queue_handle(NULL) == 0);
    CHECK(st_session_release(NULL) == 1);
    return failures == 0 ? 0 : 1;
}
