#pragma once
// The formatter of phone-number fields: a phone identity and its number text, and typed text
// that keeps only the characters of phone numbers ("1234567890()- +").

#include "platform/appframe/Controls.h"

class PrlPhoneNumberFormatter : public appframe::Formatter {
public:
    // The number of a value that is exactly a PrlIdentity (no subclass); empty otherwise.
    QString stringForObjectValue(QVariant const& value) const override;
    // The phone identity of the text; false for an empty text or one with other characters, with
    // "Invalid Phone Number" as the error when one is asked for.
    bool getObjectValue(QVariant* value, QString const& text) const override { return getObjectValue(value, text, nullptr); }
    bool getObjectValue(QVariant* value, QString const& text, QString* error) const;
    // True for text of phone-number characters only; otherwise false, with the text without the
    // other characters as the replacement and "Invalid Phone Number" as the error.
    bool isPartialStringValid(QString const& partial, QString* replacement) const override
    {
        return isPartialStringValid(partial, replacement, nullptr);
    }
    bool isPartialStringValid(QString const& partial, QString* replacement, QString* error) const;

    static QString invalidPhoneNumberText();
};
