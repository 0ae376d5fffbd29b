#pragma once

#include "kvb/KVBObject.h"

#include <cstdint>

// A 64-bit signed integer.
class KVBInteger : public KVBObject {
public:
    explicit KVBInteger(std::int64_t value) : KVBObject(Integer), m_value(value) {}
    KVBInteger(KVBInteger const& other) : NyxObject(other), KVBObject(other), m_value(other.m_value) {}
    ~KVBInteger() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    std::int64_t value() const { return m_value; }

private:
    std::int64_t m_value;
};
