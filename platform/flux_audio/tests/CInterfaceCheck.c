/* A plain C99 program over the engine's C interface: the header compiles as strict C and the
   calls link and answer. */
#include <stdio.h>
#include <string.h>

#include "platform/flux_audio/flux_audio.h"

int main(void)
{
    flux_audio_codec_info info;
    flux_audio_codec_capability capability;
    if (!flux_audio_init())
        return 1;
    if (flux_audio_count_codecs() <= 0 || !flux_audio_get_codec_info(0, &info) || !flux_audio_get_codec_capability(0, &capability))
        return 2;
    if (flux_audio_create(NULL) != NULL || flux_audio_start(NULL))
        return 3;
    if (strcmp(info.payload_name, "PCMU") != 0 || capability.rate != 8000)
        return 4;
    flux_audio_free();
    puts("flux_audio C interface: ok");
    return 0;
}
