#include "nyx/Threads/OrvBTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

OrvBFrame* OrvBTraceLimit(unsigned int maxFrames) {
    // One more address than wanted: the first is this function's own frame.
    auto* addresses = static_cast<void**>(std::calloc(size_t(maxFrames) + 1, sizeof(void*)));
    auto* trace = static_cast<OrvBFrame*>(std::calloc(size_t(maxFrames) + 1, sizeof(OrvBFrame)));
    if (!addresses || !trace) {
        std::free(addresses);
        std::free(trace);
        return nullptr;
    }
    int captured = maxFrames > 0 ? backtrace(addresses, static_cast<int>(maxFrames) + 1) : 0;
    unsigned int frames = captured > 1 ? static_cast<unsigned int>(captured - 1) : 0;
    for (unsigned int i = 0; i < frames; ++i)
        trace[i].returnAddress = reinterpret_cast<uintptr_t>(addresses[i + 1]);
    std::free(addresses);
    // Frames after the last captured one are the zeroed end mark.
    if (auto* shrunk = static_cast<OrvBFrame*>(std::realloc(trace, (frames + 1) * sizeof(OrvBFrame))))
        trace = shrunk;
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
