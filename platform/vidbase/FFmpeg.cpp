/*
 * Resolves the codec functions at run time with dlopen and dlsym and gives out one table of
 * pointers per namespace. An ok flag runs through each load: the first failure logs and clears it,
 * and the open and find calls after it only yield null, so a missing library doesn't log again for
 * its functions.
 */
#include "platform/vidbase/FFmpeg.h"

#include <dlfcn.h>

#include "orvlog/orvlog.h"

namespace vidbase {
namespace {

void* open(const char* name, bool& ok)
{
    // RTLD_NOW makes an unresolved symbol fail here, where it is logged, instead of at a later
    // call.
    void* const handle = ok ? ::dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (ok && handle == nullptr) {
        orvlog_error("vidbase", "codecs", "%s", ::dlerror());
        ok = false;
    }
    return handle;
}

template <class Function>
void find(void* library, const char* name, Function& function, bool& ok)
{
    function = ok ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
    if (ok && function == nullptr) {
        orvlog_error("vidbase", "codecs", "the codec libraries have no function %s", name);
        ok = false;
    }
}

} // namespace
} // namespace vidbase

namespace vidbase::ffmpeg {
namespace {

const functions* load()
{
    static functions found;
    bool ok = true;
    // The libraries of the major versions the engine was built against, kept for the process.
    void* const avutil = open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), ok);
    void* const avcodec = open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), ok);
    void* const avformat = open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), ok);
#define VIDBASE_FFMPEG_FIND(library, name) find(library, #name, found.name, ok);
    VIDBASE_FFMPEG_FUNCTIONS(VIDBASE_FFMPEG_FIND)
#undef VIDBASE_FFMPEG_FIND
    if (!ok)
        return nullptr;
    // libavcodec writes its complaints to standard error; the engine logs what fails itself.
    found.av_log_set_level(AV_LOG_QUIET);
    return &found;
}

} // namespace

const functions* library()
{
    // The static runs load once, even with several threads calling. A failure is kept too: later
    // calls return null without trying again.
    static const functions* const loaded = load();
    return loaded;
}

} // namespace vidbase::ffmpeg

namespace vidbase::openh264 {
namespace {

const functions* load()
{
    static functions found;
    bool ok = true;
    void* const library = open(VIDBASE_OPENH264_SONAME, ok);
    // The string and the member must name the same function, since the cast in find accepts
    // whatever address dlsym returns.
    find(library, "WelsCreateSVCEncoder", found.WelsCreateSVCEncoder, ok);
    find(library, "WelsDestroySVCEncoder", found.WelsDestroySVCEncoder, ok);
    return ok ? &found : nullptr;
}

} // namespace

const functions* library()
{
    static const functions* const loaded = load();
    return loaded;
}

} // namespace vidbase::openh264
