#pragma once
// The formatters of the application's text fields: a length limit, the user-ID rule, the user
// cells' conversion between text and identity, and numbers that refuse text that does not read.
//
// A refused edit beeps and shows no error text. A formatter that proposes a replacement beeps
// itself; a plain refusal beeps through the field's validator (appframe::FormatterValidator).

#include <QLocale>

#include "app/Users/PrlIdentity.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Controls.h"

class PrlUserCell;

class PrlMaxLengthFormatter : public appframe::Formatter {
public:
    static constexpr int defaultMaxLength = 255;
    explicit PrlMaxLengthFormatter(int maxLength = defaultMaxLength) : m_maxLength(maxLength) {}

    int maxLength() const { return m_maxLength; }
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }

    // Longer text is refused with its first maxLength characters (UTF-16 units) as the proposal;
    // the cut never splits a surrogate pair.
    bool isPartialStringValid(QString const& partial, QString* replacement) const override;
    QString stringForObjectValue(QVariant const& value) const override { return value.toString(); }
    bool getObjectValue(QVariant* value, QString const& text) const override;

private:
    int m_maxLength;
};

// At most 120 characters, only lower-case ASCII letters, digits and "_+@.- "; other text is
// refused with its cleaned form as the proposal (none when nothing is left).
class PrlUserFormatter : public PrlMaxLengthFormatter {
public:
    static constexpr int userIDMaxLength = 120;
    PrlUserFormatter() : PrlMaxLengthFormatter(userIDMaxLength) {}
    bool isPartialStringValid(QString const& partial, QString* replacement) const override;
};

// The formatter of the user cells: text and identity, with the cloud type of the cell's pop-up.
class PrlUserPopUpTextFormatter : public PrlUserFormatter {
public:
    void setCell(PrlUserCell const* cell) { m_cell = cell; }  // not retained
    PrlUserCell const* cell() const { return m_cell; }

    // An identity's (or a user's) user ID; any other value's text; empty without value.
    QString stringForObjectValue(QVariant const& value) const override;
    // The identity of the text on the pop-up's network (0 without cell); none for empty text.
    bool getObjectValue(QVariant* value, QString const& text) const override;
    // The network's logo, a space and the user ID, when the cell asks for the icon form and the
    // value is an identity or a user; empty otherwise.
    appframe::AttributedString attributedStringForObjectValue(QVariant const& value) const;

private:
    PrlUserCell const* m_cell = nullptr;
};

// A number in the locale's form; partial text that does not read as one is refused.
class PrlNumberFormatter : public appframe::Formatter {
public:
    explicit PrlNumberFormatter(QLocale locale = QLocale()) : m_locale(std::move(locale)) {}
    bool isPartialStringValid(QString const& partial, QString* replacement) const override;
    QString stringForObjectValue(QVariant const& value) const override;
    bool getObjectValue(QVariant* value, QString const& text) const override;

private:
    QLocale m_locale;
};

// The identity a value stands for: an identity itself, or a user's.
PrlIdentityPtr identityOfValue(QVariant const& value);
