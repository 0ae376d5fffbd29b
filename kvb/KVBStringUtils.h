#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxSharedPtr.h"

#include <cstddef>

// Small text utilities offered with the library.

// Splits `text` in place at each occurrence of `separator` into at most `max` pieces, stored in
// `pieces`; returns their count. Every text gives at least one piece (with max above 0); what
// follows the separator after the last stored piece is dropped.
unsigned split(char* text, char const* separator, char** pieces, unsigned max);

// The C allocator, unchanged.
void* MPMalloc(int size);
void* MPCalloc(unsigned long count, unsigned long size);
char* MPStrdup(char const* text);
void MPFree(void* pointer);

// Appends at most `length` bytes of `source` (stopping at its NUL) to the heap string at `*cursor`
// (null counts as empty and is allocated), NUL-terminated; stores the new pointer in `*cursor`.
// On a failed allocation the string is left as it was.
void strAppendLen(char** cursor, char const* source, int length);
void strAppend(char** cursor, char const* source);

// `text` between two `quote` characters, each `quote` inside written as `escape` followed by it.
NyxSharedPtr<NyxBuffer<char>> quote(char const* text, char quote, char escape);

// When `text` opens with ' or ", rewrites it in place as the characters up to the matching
// unescaped quote (or the end), each backslash dropped and the character after it kept. Returns
// `text`.
char* dequote(char* text);

// Removes leading and trailing white space (C locale) in place.
void chomp(char* text);
