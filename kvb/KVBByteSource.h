#pragma once

#include "nyx/Common/NyxObject.h"
#include "nyx/Errors/NyxError.h"

// Where the parsers read bytes from. read() keeps the contract of the foundation's streams, so a
// stream can stand behind it unchanged.
class KVBByteSource : public virtual NyxObject {
public:
    ~KVBByteSource() override = default;
    // Places up to `length` bytes in `buffer` and returns their count: 0 when nothing can be read
    // just now, -1 at the end of the data or on failure (with the failure in `error`). Reads
    // nothing and returns -1 when `error` already holds an error.
    virtual int read(void* buffer, unsigned length, NyxError& error) = 0;
    // The total length in bytes, or -1 (with `error` set) when the source cannot tell. Readers
    // take it only as a hint for how much room to make.
    virtual int length(NyxError& error);
};
