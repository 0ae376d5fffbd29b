/* A host of the media SDK written in strict C99: it creates an SDK, registers two callbacks, asks
 * for the polled loop, sets default devices, ring tones and ringing, tries the sound and video
 * requests, starts, waits for the login to begin (and, given cookies, answers the challenge and
 * waits until it is signed in), stops and destroys. Every wait is bounded. Exit status 0 when
 * every check held.
 *
 *   SdkCHost               the SDK's own paths, no server needed
 *   SdkCHost FIRST SECOND CRUMB
 *                          also signs in with those cookies and that crumb */
#define _POSIX_C_SOURCE 199309L

#include "prlsdk/tests/CHost.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

/* What the callbacks saw; written on the SDK thread, read after stop. */
typedef struct seen {
    int callbacks;
    int login_started;
} seen;

static void on_callback(void* call, prlsdk_cb_code code, void* payload, void* user)
{
    seen* counts = (seen*)user;
    (void)call;
    ++counts->callbacks;
    if (code == PRLSDK_CB_STATUS && *(const int32_t*)payload == 1)
        ++counts->login_started;
}

static double now(void)
{
    struct timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return (double)clock.tv_sec + (double)clock.tv_nsec / 1e9;
}

static void pause_briefly(void)
{
    struct timespec delay = {0, 2000000};
    nanosleep(&delay, NULL);
}

/* The cookies that answer a challenge, or NULL without them; whether the login succeeded. */
static const char* const* cookies = NULL;
static int signed_in = 0;

/* Fetches polled events until one of the code and word arrives (any word when want is -1) or the
 * bound passes; answers a challenge on the way. Each event is freed once. */
static int wait_for(tag_service_handle* sdk, prlsdk_cb_code code, int32_t want, double bound)
{
    const double deadline = now() + bound;
    while (now() < deadline) {
        prlsdk_generic_event event;
        int found;
        if (!prlsdk_get_event(sdk, &event)) {
            pause_briefly();
            continue;
        }
        if (event.code == PRLSDK_CB_CHALLENGE && cookies != NULL) {
            tag_pod_string first = text(cookies[0]), second = text(cookies[1]), crumb = text(cookies[2]);
            char joined[256];
            tag_pod_string cookie_text;
            snprintf(joined, sizeof joined, "O=%s; T=%s", cookies[0], cookies[1]);
            cookie_text = text(joined);
            CHECK(event.payload.text.length > 0 && event.payload.text.data != NULL);
            prlsdk_authenticate(sdk, &first, &second, &crumb, &cookie_text, 2);
        }
        if (event.code == PRLSDK_CB_STATUS && event.payload.word == 2)
            signed_in = 1;
        /* The first word of codes 1 and 6 alike: a status, an information value. */
        found = event.code == code && (want == -1 || event.payload.word == want);
        prlsdk_free_event(sdk, &event);
        CHECK(event.queued == NULL);
        if (found)
            return 1;
    }
    return 0;
}

static void set_devices(tag_service_handle* sdk)
{
    tag_prlsdk_media_device_info_list capture, render;
    memset(&capture, 0, sizeof capture);
    memset(&render, 0, sizeof render);
    capture.count = 1;
    capture.devices[0].kind = 3;
    capture.devices[0].name = text("host-source");
    render.count = 1;
    render.devices[0].kind = 2;
    prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
    /* A count past the bound is read as ten entries; no list is an empty one. */
    capture.count = 1000;
    prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_VIDEO, &capture, NULL);
}

static void set_sounds(tag_service_handle* sdk)
{
    tag_pod_string tone = text("/tmp/no-such-tone.wav");
    tag_prlsdk_media_device_info device;
    tag_prlsdk_ringing_info entries[2];
    tag_prlsdk_ringing_info_list list;
    memset(&device, 0, sizeof device);
    device.kind = 2;
    entries[0].device = &device;
    entries[0].file = tone;
    entries[0].loop = 1;
    entries[1] = entries[0];
    list.count = 2;
    list.entries = entries;
    prlsdk_set_default_ringtone(sdk, &tone);
    prlsdk_set_default_ringing_params(sdk, &list);
    prlsdk_set_default_ringing_params(sdk, NULL);
    /* Requests for a call that the SDK does not hold do nothing. */
    prlsdk_mute_ringer(sdk, NULL);
    prlsdk_set_spk_vol(sdk, NULL, 50);
    prlsdk_get_spk_vol(sdk, NULL);
    prlsdk_start_sound_track(sdk, NULL, &tone, 0.5f, 1);
    prlsdk_stop_sound_track(sdk, NULL);
    prlsdk_send_sound_board(sdk, NULL, &tone);
    prlsdk_send_dtmf(sdk, NULL, PRLSDK_DTMF_POUND);
}

static void try_video(tag_service_handle* sdk)
{
    tag_prlsdk_media_device_info camera;
    tag_prlsdk_video_render render;
    memset(&camera, 0, sizeof camera);
    memset(&render, 0, sizeof render);
    camera.kind = 2;
    render.kind = 0; /* external without a frame callback: refused */
    prlsdk_start_local_video(sdk, &camera, &render);
    prlsdk_local_video_on_paint(sdk, 7);
    prlsdk_local_video_on_size(sdk);
    prlsdk_stop_local_video(sdk);
}

int main(int argc, char** argv)
{
    prlsdk_version version;
    prlsdk_create_info info;
    tag_service_handle* sdk;
    seen first = {0, 0}, second = {0, 0};
    char buffer[64];
    int foreign = 0;

    if (argc == 4)
        cookies = (const char* const*)(argv + 1);
    CHECK(prlsdk_get_version(&version) == &version && version.major_version == 1 && version.minor_version == 0);

    memset(&info, 0, sizeof info);
    info.user_id = text("alice");
    info.app_id = text("parlane-test");
    info.connection_type = PRLSDK_CONNECTION_LAN;
    info.thread_priority = 1;
    info.required_version = 2;
    CHECK(prlsdk_create(&info) == NULL);
    CHECK(prlsdk_create(NULL) == NULL);
    info.required_version = 1;
    sdk = prlsdk_create(&info);
    CHECK(sdk != NULL);
    if (sdk == NULL)
        return 1;

    /* A handle that names no SDK is refused. */
    prlsdk_start((tag_service_handle*)&foreign);
    CHECK(prlsdk_get_session_stat((tag_service_handle*)&foreign, buffer, sizeof buffer) == 0);
    CHECK(prlsdk_get_event(NULL, NULL) == 0);

    prlsdk_create_event_loop(sdk);
    prlsdk_register_cb(sdk, on_callback, &first);
    prlsdk_register_cb(sdk, on_callback, &second);
    prlsdk_unregister_cb(sdk, on_callback, &foreign); /* never registered: nothing changes */
    prlsdk_set_log_level(sdk, 2);
    set_devices(sdk);
    set_sounds(sdk);
    try_video(sdk);
    prlsdk_refresh_cookies();

    /* No handler waits for this yet, or the call is unknown: it returns 0, never hangs. */
    CHECK(prlsdk_get_call_stats(sdk, NULL, 0, buffer, sizeof buffer) == 0);

    prlsdk_start(sdk);
    CHECK(wait_for(sdk, PRLSDK_CB_STATUS, 1, 10.0));
    prlsdk_destroy_call(sdk, &foreign);
    CHECK(wait_for(sdk, PRLSDK_CB_CALL_INFO, 43, 10.0));
    if (cookies != NULL) {
        CHECK(signed_in || wait_for(sdk, PRLSDK_CB_STATUS, 2, 20.0));
    }
    prlsdk_stop(sdk);
    CHECK(first.login_started >= 1 && first.login_started == second.login_started);
    CHECK(first.callbacks == second.callbacks);
    /* After the stop nothing is posted for a waiting export. */
    CHECK(prlsdk_get_session_stat(sdk, buffer, sizeof buffer) == 0);
    prlsdk_unregister_cb(sdk, on_callback, &first);
    prlsdk_destroy(sdk);
    prlsdk_destroy(NULL);
    /* The destroyed handle is stale now. */
    prlsdk_start(sdk);
    CHECK(prlsdk_get_event(sdk, NULL) == 0);
    printf("c host: %s\n", failures == 0 ? "ok" : "failed");
    return failures == 0 ? 0 : 1;
}
