#include "nyx/Threads/OrvBTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

OrvBFrame* OrvBTraceLimit(unsigned int maxFrames) {
    // One more address than wanted: the first is this function's own frame. The addresses go to a
    // buffer that doubles until it holds the whole stack or the frames asked for, so a large
    // maximum costs memory for the stack's depth only.
    size_t const limit = std::min(size_t(maxFrames) + 1, size_t(INT_MAX));
    size_t capacity = std::min(limit, size_t(64));
    void** addresses = nullptr;
    int captured = 0;
    while (maxFrames > 0) {
        auto* grown = static_cast<void**>(std::realloc(addresses, capacity * sizeof(void*)));
        if (!grown) {
            std::free(addresses);
            return nullptr;
        }
        addresses = grown;
        captured = backtrace(addresses, static_cast<int>(capacity));
        if (size_t(captured) < capacity || capacity == limit)
            break;
        capacity = std::min(capacity * 2, limit);
    }
    unsigned int frames = captured > 1 ? static_cast<unsigned int>(captured - 1) : 0;
    // The frame after the last captured one is the zeroed end mark.
    auto* trace = static_cast<OrvBFrame*>(std::calloc(size_t(frames) + 1, sizeof(OrvBFrame)));
    for (unsigned int i = 0; trace && i < frames; ++i)
        trace[i].returnAddress = reinterpret_cast<uintptr_t>(addresses[i + 1]);
    std::free(addresses);
    return trace;
}

OrvBFrame* OrvBTrace(void) { return OrvBTraceLimit(64); }

int printFrameInfo(char* buffer, size_t size, unsigned int frame, void* framePointer, void* address) {
    Dl_info info{};
    bool found = dladdr(address, &info) != 0;
    char const* symbol = found && info.dli_sname ? info.dli_sname : "?";
    char const* image = found && info.dli_fname ? info.dli_fname : "?";
    // Without a symbol the offset is counted from the image's start, or is 0 when nothing is known.
    void const* base = found ? (info.dli_saddr ? info.dli_saddr : info.dli_fbase) : address;
    long long offset = static_cast<char const*>(address) - static_cast<char const*>(base);
    return std::snprintf(buffer, size, "#%02u %10p <%s+%lld> in %s, fp = %p\n", frame, address, symbol, offset, image,
                         framePointer);
}

char* OrvBFormat(OrvBFrame const* trace) {
    size_t capacity = 2048;
    auto* text = static_cast<char*>(std::calloc(capacity, 1));
    if (!text)
        return nullptr;
    size_t used = 0;
    for (unsigned int i = 0; trace && trace[i].returnAddress != 0; ++i) {
        for (;;) {
            int needed = printFrameInfo(text + used, capacity - used, i + 1,
                                        reinterpret_cast<void*>(trace[i].framePointer),
                                        reinterpret_cast<void*>(trace[i].returnAddress));
            if (needed < 0)
                return text;
            if (size_t(needed) < capacity - used) {
                used += size_t(needed);
                break;
            }
            auto* grown = static_cast<char*>(std::realloc(text, capacity * 2));
            if (!grown) {
                text[used] = '\0';
                return text;
            }
            text = grown;
            capacity *= 2;
        }
    }
    return text;
}

void OrvBFree(OrvBFrame* trace) { std::free(trace); }

void OrvBFormatFree(char* text) { std::free(text); }

}  // extern "C"
