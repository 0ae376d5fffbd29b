/* The device managers' C interfaces as a plain C program sees them: the headers compile as strict
   C99 and the functions link and run. */
#include <stdio.h>

#include "prldm/audio/prldm_audio_device.h"
#include "prldm/callstat/callstat.h"
#include "prldm/video/prldm_video_capt_device.h"

/* Returns 1 only when no collector could be made; the calls that follow are run without reading
   their results back. */
static int check_callstat(void)
{
    tag_service_handle stat = callstat_create();
    if (stat == NULL)
        return 1;
    callstat_addstats(stat, 1, "text");
    callstat_addstats_int(stat, 2, 3);
    callstat_replacestats(stat, 1, "other");
    callstat_replacestats_int(stat, 2, 4);
    /* Appending the collector to itself works on a copy: id 1 goes from "other" to "other; other"
       and id 2 from "4" to "4; 4". */
    callstat_append(stat, stat);
    callstat_destroy(stat);
    return 0;
}

/* Each line adds 1 when its expectation does not hold, so the result is the number of failed
   checks. */
static int check_video(void)
{
    int version[2] = {0, 0};
    tag_prldm_video_capt_device_create_info info = {1, 2, 1, 0};
    tag_prldm_video_capt_device_info camera;
    int failures = 0;
    failures += prldm_video_capt_device_get_version(version) != 1 || version[0] != 1;
    failures += prldm_video_capt_device_count() < 0;
    failures += prldm_video_capt_device_create(&info) != NULL; /* version 2 is refused */
    failures += prldm_video_capt_device_get_info(NULL, &camera) != 0;
    failures += prldm_video_capt_device_release(NULL) != 1;
    /* The C compiler must see the same array sizes that the library fills. */
    failures += sizeof camera.name_ != 128 || sizeof camera.display_name_ != 128;
    return failures;
}

static int check_audio(void)
{
    int version[2] = {0, 0};
    tag_prldm_audio_device_create_info info = {1, 2, 1, prldm_device_input, 0};
    tag_prldm_audio_device_info device;
    bool muted = true;
    char name[4] = "abc";
    int failures = 0;
    failures += prldm_audio_device_get_version(version) != 1 || version[0] != 1;
    failures += prldm_audio_device_count_devices((prldm_device_type)7) != 0;
    failures += prldm_audio_device_create(&info) != NULL; /* version 2 is refused */
    failures += prldm_audio_device_get_info(NULL, &device) != 0;
    failures += prldm_audio_device_display_name(NULL, name, sizeof name) != 0;
    /* muted starts as true, so the check passes only if the call itself writes false, even for a
       null handle. */
    failures += prldm_audio_device_is_muted(NULL, &muted) != 1 || muted;
    failures += prldm_audio_device_release(NULL) != 1;
    failures += sizeof device.name_ != 128 || sizeof device.pname_ != 128;
    return failures;
}

int main(void)
{
    int failures = check_callstat() + check_video() + check_audio();
    if (failures)
        fprintf(stderr, "%d C interface checks failed\n", failures);
    /* The count is also the exit status, so any failed check makes the program report failure. */
    return failures;
}
