/* A strict C99 program over the pipeline's C interface: it compiles the header and runs a
 * thread-less pipeline through its basic requests. */
#include <stdio.h>
#include <string.h>

#include "flux/video/flux_video.h"

/* The codec record crosses the interface by its size. */
typedef char codec_record_is_152_bytes[sizeof(flux_video_codec_info) == 152 ? 1 : -1];

int main(void)
{
    flux_video_version version = {-1, -1};
    tag_flux_video_create_info info;
    tag_service_handle pipeline;
    int codecs;
    if (!flux_video_get_version(&version) || version.major != 1 || version.minor != 0)
        return 1;
    if (!flux_video_init())
        return 2;
    memset(&info, 0, sizeof info);
    info.required_major = 1;
    info.audio_ch = -1;
    pipeline = flux_video_create(&info);
    if (pipeline == NULL)
        return 3;
    flux_video_start(pipeline);
    codecs = flux_video_count_codecs(pipeline);
    flux_video_stop(pipeline);
    flux_video_release(pipeline);
    flux_video_free();
    printf("codecs: %d\n", codecs);
    return codecs == 4 ? 0 : 4;
}
