#pragma once

#include "kvb/KVBObject.h"

// The null value.
class KVBNull : public KVBObject {
public:
    KVBNull() : KVBObject(Null) {}
    KVBNull(KVBNull const& other) : NyxObject(other), KVBObject(other) {}
    ~KVBNull() override = default;
    NyxSharedPtr<NyxObject> clone() const override;
};
