#pragma once

#include "kvb/KVBObject.h"

// A truth value; any non-zero int means true and is kept as given.
class KVBBool : public KVBObject {
public:
    explicit KVBBool(int value) : KVBObject(Bool), m_value(value) {}
    KVBBool(KVBBool const& other) : NyxObject(other), KVBObject(other), m_value(other.m_value) {}
    ~KVBBool() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    int value() const { return m_value; }

private:
    int m_value;
};
