#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Streams/NyxStream.h"

// A placeholder for building query strings from pairs: it keeps nothing and gives nothing.
class OrvHTTPQueryEncoder : public virtual NyxObject {
public:
    void add(NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxString> value);
    NyxSharedPtr<NyxString> asString() const { return nullptr; }
    NyxSharedPtr<NyxStream> asStream() const { return nullptr; }
};
