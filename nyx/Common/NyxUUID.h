#pragma once
// New random identifiers in their 36-character text form.

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"

class NyxUUID {
public:
    NyxUUID() = delete;
    // A fresh identifier, or an empty reference (and nothing generated) when the error already
    // holds a failure. Stores no error itself.
    static NyxSharedPtr<NyxString> generate(NyxError& error);
};
