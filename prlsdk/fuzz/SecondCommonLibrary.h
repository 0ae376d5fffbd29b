#pragma once
// For the fuzz targets that link the engines or the device managers beside the SDK's fuzz base:
// those libraries and the base each hold the common library (see prlsdk's CMakeLists.txt), so
// their globals are the same code twice, not a fault of the input.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options()
{
    return "detect_odr_violation=0";
}
#endif
#endif
