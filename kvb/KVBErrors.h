#pragma once

#include "nyx/Errors/NyxError.h"

// The library's error codes. An error value refers to one of these constants and errors compare by
// the constant's identity, so each code exists exactly once, here.
class KVBErrors {
public:
    static char const* const KVB_dataNameInUse;
    static char const* const KVB_dataIndexOutOfRange;
    static char const* const KVB_dataChildNodeMustBeNamed;
    static char const* const KVB_dataNoSuchDescendant;
    static char const* const KVB_dataNoSuchChild;
    static char const* const KVB_dataTypeMismatch;
    static char const* const KVB_serialSignatureMismatch;
    static char const* const KVB_serialSyntaxError;
    static char const* const KVB_serialEOF;
    static char const* const KVB_serialInsufficientData;
    static char const* const KVB_serialTooDeep;  // nesting beyond the parser's depth limit
    static char const* const KVB_serialNulInKey; // a valid JSON key holding U+0000, which no map key can hold
    static char const* const KVB_genStateError;
    static char const* const KVB_genEndMapWithoutStart;
    static char const* const KVB_streamUnsupportedOperation;
    static char const* const KVB_streamTimeoutReached;
    static char const* const KVB_streamInvalid;
    static char const* const KVB_streamError;

    // True when `error` holds anything but the no-error code: guarded operations then do nothing.
    static bool isSet(NyxError const& error) { return error != NyxError(); }
};
