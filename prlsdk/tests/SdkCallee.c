/* A callee of the media SDK written in strict C99 on the polled event loop: it signs in with the
 * given cookies and crumb, answering the challenge, sets its default sound devices, and answers
 * every call that reaches it: it processes and accepts the call, acknowledges each connect, and
 * destroys the call once it has ended. Each event it fetches is one line on standard output: the
 * code, then what came with it (no text that the host gave the SDK):
 *
 *   1 STATUS        4 OPERATION VALUE        5 STATE [REASON for 10]        6 VALUE
 *   7 ORIGIN CALLER 19 OK NUMBER             20 TEXT                        CODE (any other)
 *
 * and "destroyed" once an ended call is destroyed. Standard input takes "hangup" (release the
 * call) and "quit" (or its end): the call is released, the SDK stopped and destroyed, and the
 * program ends with status 0 when every check held.
 *
 *   SdkCallee USER FIRST SECOND CRUMB SOURCE SINK
 *       SOURCE a virtual sound source ("tone:660"), SINK the file of a virtual sink */
#define _POSIX_C_SOURCE 200112L

#include "prlsdk/tests/CHost.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef struct callee {
    tag_service_handle* sdk;
    const char* const* cookies; /* first, second, crumb */
    void* call;                 /* the call being answered, or NULL */
} callee;

static void set_devices(tag_service_handle* sdk, const char* source, const char* sink)
{
    tag_prlsdk_media_device_info_list capture, render;
    char microphone[512], speaker[512];
    memset(&capture, 0, sizeof capture);
    memset(&render, 0, sizeof render);
    snprintf(microphone, sizeof microphone, "%s\t1", source);
    snprintf(speaker, sizeof speaker, "sink:%s\t1", sink);
    capture.count = render.count = 1;
    capture.devices[0].kind = render.devices[0].kind = 3;
    capture.devices[0].name = text(microphone);
    render.devices[0].name = text(speaker);
    prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
}

static void answer_challenge(callee* self)
{
    const char* const* cookies = self->cookies;
    tag_pod_string first = text(cookies[0]), second = text(cookies[1]), crumb = text(cookies[2]), joined_text;
    char joined[512];
    snprintf(joined, sizeof joined, "O=%s; T=%s", cookies[0], cookies[1]);
    joined_text = text(joined);
    prlsdk_authenticate(self->sdk, &first, &second, &crumb, &joined_text, 2);
}

/* The printed form of a text: at most 200 bytes, the line's end kept out. */
static void print_text(const tag_pod_string* value)
{
    uint32_t i;
    for (i = 0; value->data != NULL && i < value->length && i < 200; ++i)
        putchar(value->data[i] == '\n' ? ' ' : value->data[i]);
}

/* Reports the event and does what a callee does about it. */
static void handle(callee* self, const prlsdk_generic_event* event)
{
    const prlsdk_event_payload* payload = &event->payload;
    printf("%d", (int)event->code);
    switch (event->code) {
    case PRLSDK_CB_STATUS:
    case PRLSDK_CB_AUTH_RESULT:
        printf(" %d", (int)payload->word);
        break;
    case PRLSDK_CB_CHALLENGE:
        CHECK(payload->text.length > 0);
        answer_challenge(self);
        break;
    case PRLSDK_CB_AUDIO_EVENT:
        printf(" %d %d", (int)payload->audio.operation, (int)payload->audio.value);
        break;
    case PRLSDK_CB_CALL_STATE:
        printf(" %d", (int)payload->state.state);
        if (payload->state.state == 10) {
            CHECK(payload->state.release != NULL);
            if (payload->state.release != NULL)
                printf(" %d", (int)payload->state.release->reason);
        }
        break;
    case PRLSDK_CB_CALL_INFO:
        printf(" %d", (int)payload->info.value);
        break;
    case PRLSDK_CB_INCOMING_CALL:
        CHECK(payload->incoming.call == event->call);
        printf(" %d ", (int)payload->incoming.origin);
        print_text(&payload->incoming.caller);
        break;
    case PRLSDK_CB_TEXT_RESULT:
        printf(" %d %u", (int)payload->text_result.ok, (unsigned)payload->text_result.number);
        break;
    case PRLSDK_CB_TEXT_MESSAGE:
        putchar(' ');
        print_text(&payload->text);
        break;
    default:
        break;
    }
    putchar('\n');

    if (event->code == PRLSDK_CB_INCOMING_CALL && self->call == NULL) {
        self->call = event->call;
        prlsdk_process_incoming_call(self->sdk, self->call);
        prlsdk_accept_in_call(self->sdk, self->call);
    }
    if (event->code == PRLSDK_CB_CALL_STATE && event->call == self->call && self->call != NULL) {
        if (payload->state.state == 5)
            prlsdk_connect_ack(self->sdk, self->call, 1);
        if (payload->state.state == 11) {
            prlsdk_destroy_call(self->sdk, self->call);
            self->call = NULL;
            printf("destroyed\n");
        }
    }
}

/* Runs the events of the SDK as they come; returns once standard input says "quit" or ends. */
static void run(callee* self)
{
    char line[256];
    size_t held = 0;
    for (;;) {
        struct pollfd input;
        prlsdk_generic_event event;
        input.fd = STDIN_FILENO;
        input.events = POLLIN;
        input.revents = 0;
        while (prlsdk_get_event(self->sdk, &event)) {
            handle(self, &event);
            prlsdk_free_event(self->sdk, &event);
            CHECK(event.queued == NULL);
        }
        fflush(stdout);
        if (poll(&input, 1, 5) <= 0)
            continue;
        {
            const ssize_t got = read(STDIN_FILENO, line + held, sizeof line - 1 - held);
            char* end;
            if (got <= 0)
                return;
            held += (size_t)got;
            line[held] = '\0';
            while ((end = strchr(line, '\n')) != NULL) {
                *end = '\0';
                if (strcmp(line, "quit") == 0)
                    return;
                if (strcmp(line, "hangup") == 0 && self->call != NULL)
                    prlsdk_release_call(self->sdk, self->call);
                held -= (size_t)(end + 1 - line);
                memmove(line, end + 1, held + 1);
            }
            if (held == sizeof line - 1)
                held = 0; /* a line too long for any command */
        }
    }
}

int main(int argc, char** argv)
{
    prlsdk_create_info info;
    callee self;
    char login[256];

    if (argc != 7) {
        fprintf(stderr, "usage: SdkCallee USER FIRST SECOND CRUMB SOURCE SINK\n");
        return 2;
    }
    memset(&info, 0, sizeof info);
    snprintf(login, sizeof login, "%s.login", argv[1]);
    info.user_id = text(argv[1]);
    info.login_id = text(login);
    info.app_id = text("parlane-test");
    info.connection_type = PRLSDK_CONNECTION_LAN;
    info.thread_priority = 1;
    info.required_version = 1;
    self.sdk = prlsdk_create(&info);
    self.cookies = (const char* const*)(argv + 2);
    self.call = NULL;
    CHECK(self.sdk != NULL);
    if (self.sdk == NULL)
        return 1;
    prlsdk_create_event_loop(self.sdk);
    set_devices(self.sdk, argv[5], argv[6]);
    prlsdk_start(self.sdk);
    run(&self);
    if (self.call != NULL) {
        prlsdk_release_call(self.sdk, self.call);
        prlsdk_destroy_call(self.sdk, self.call);
    }
    prlsdk_stop(self.sdk);
    prlsdk_destroy(self.sdk);
    printf("callee: %s\n", failures == 0 ? "ok" : "failed");
    return failures == 0 ? 0 : 1;
}
