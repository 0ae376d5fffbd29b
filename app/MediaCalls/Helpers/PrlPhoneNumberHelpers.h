#pragma once
// Typed phone numbers in international form: the digits and letters of what the user typed,
// letters as keypad digits, rewritten with the home country's dialling codes into the country
// code followed by the national number (no "+"); star codes are kept as typed. Also the number's
// display form ("+1 (415) 555-0182", else "+" and the digits).

#include <QString>

#include <functional>
#include <optional>

struct PrlCountry;

class PrlPhoneNumberHelpers {
public:
    PrlPhoneNumberHelpers() = delete;

    // At most this many characters of the typed text are collected.
    static constexpr qsizetype maximumCollected = 40;

    // Every ASCII letter as its keypad digit (ABC 2 ... PQRS 7, TUV 8, WXYZ 9); the rest unchanged.
    static QString parseAlphaNumericPhoneNumber(QString const& text);
    // True when a number was made. Both outputs (when given) always receive a text: the number
    // (ASCII digits, or a star code beginning with "*") and its display form. The home country
    // is the countries cache's; without one the collected characters are given and the result is
    // false.
    static bool normalizePhoneNumber(QString const& typed, QString* normalizedNumber, QString* prettyNormalizedNumber);
    static bool normalizePhoneNumber(QString const& typed, std::optional<PrlCountry> const& homeCountry,
                                     QString* normalizedNumber, QString* prettyNormalizedNumber);
    static QString prettyFormattedNumber(QString const& normalizedNumber);
    // The display form of a typed number; the text itself when no number can be made of it.
    static QString displayForm(QString const& typed);
    // The normalised number, none when none was made: the preferences' phone normaliser.
    static std::optional<QString> normalizedNumber(QString const& typed);

private:
    struct Collected {
        QString text;
        bool star = false;
        bool plus = false;
    };
    using HomeCountrySource = std::function<std::optional<PrlCountry>()>;
    // The home country is asked for only when the number needs it.
    static bool normalize(QString const& typed, HomeCountrySource const& homeCountrySource, QString* normalizedNumber,
                          QString* prettyNormalizedNumber);
    static Collected collect(QString const& trimmed);
    static QString internationalNumber(QString const& number, PrlCountry const& homeCountry);
};
