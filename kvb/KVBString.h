#pragma once

#include "kvb/KVBObject.h"

#include "nyx/Common/NyxString.h"

// A text value, held as a foundation string.
class KVBString : public virtual KVBObject {
public:
    // From NUL-terminated UTF-8; null gives the empty string, ill-formed bytes are replaced.
    explicit KVBString(char const* text);
    // Holds a copy of `text`; a null reference stays null.
    explicit KVBString(NyxSharedPtr<NyxString> const& text);
    // Copies the other value's string.
    KVBString(KVBString const& other);
    ~KVBString() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    // The held string itself: changing it changes this value. May be null.
    NyxSharedPtr<NyxString> const& value() const { return m_value; }

private:
    NyxSharedPtr<NyxString> m_value;
};
