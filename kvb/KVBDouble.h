#pragma once

#include "kvb/KVBObject.h"

// A floating-point number.
class KVBDouble : public KVBObject {
public:
    explicit KVBDouble(double value) : KVBObject(Double), m_value(value) {}
    KVBDouble(KVBDouble const& other) : NyxObject(other), KVBObject(other), m_value(other.m_value) {}
    ~KVBDouble() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    double value() const { return m_value; }

private:
    double m_value;
};
