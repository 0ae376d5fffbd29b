/* Backtraces: the caller's stack as a list of frames, and the frames as text. */
#ifndef NYX_THREADS_ORVBTRACE_H
#define NYX_THREADS_ORVBTRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One frame, innermost first; a trace ends with a frame whose return address is 0. The frame
   pointer is 0 where the stack walk does not know it. */
typedef struct OrvBFrame {
    uintptr_t framePointer;
    uintptr_t returnAddress;
} OrvBFrame;

/* A trace of at most maxFrames frames of the caller's stack, starting with the caller of this
   function; null when memory runs out. Freed with OrvBFree. */
OrvBFrame* OrvBTraceLimit(unsigned int maxFrames);
/* OrvBTraceLimit with 64 frames. */
OrvBFrame* OrvBTrace(void);
/* One line per frame; an empty text for an empty or null trace; null when memory runs out.
   Freed with OrvBFormatFree. */
char* OrvBFormat(OrvBFrame const* trace);
void OrvBFree(OrvBFrame* trace);
void OrvBFormatFree(char* text);
/* Formats one frame's line into the buffer; answers the length the whole line needs, like
   snprintf. */
int printFrameInfo(char* buffer, size_t size, unsigned int frame, void* framePointer, void* address);

#ifdef __cplusplus
}
#endif

#endif
