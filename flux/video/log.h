// The names under which the pipeline writes its log lines.

#include "orvcl/exception.h"
#pragma once

namespace flux_video {

// The library's module name.
inline const char* get_service_name() { return "flux_video"; }
// The library's log context, the submodule of its library-wide lines.
inline const char* get_log_context() { return "fluxv"; }
// The module of the pipeline system's own lines.
inline const char* system_log_module() { return "flux_video_service"; }

} // namespace flux_video

// Throws orvcl::exception after the library's exception banner.
#define FLUX_VIDEO_THROW(message)                                                                           \
    ::orvcl::do_throw<::orvcl::exception>(__FILE__, __LINE__, ::flux_video::get_service_name(),             \
                                          ::flux_video::get_log_context(), true)(message)

#include <cstdarg>
#include <cstdio>
#include <string>

namespace flux_video {

// printf-style text.
[[gnu::format(printf, 1, 2)]] inline std::string format(const char* pattern, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace flux_video
