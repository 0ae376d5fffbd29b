#pragma once
// Typed phone numbers in international form: the digits and letters of what the user typed,
// letters as keypad digits, rewritten with the home country's dialling codes into the country
// code followed by the national number (no "+"); star codes are kept as typed. Also the number's
// display form ("+1 (415) 555-0182", else "+" and the digits).

#include <QString>

#include <functional>
#include <optional>

struct PrlCountry;
class PrlUser;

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
    // The user's name as windows show it: a phone number that the user has given no name reads
    // in its display form, when it is a number that can be placed.
    static QString displayName(PrlUser const& user);
    // The normalised number, none when none was made or when the home country's dialling codes
    // made one that is no valid number (libphonenumber's metadata), such as a foreign national
    // number taken for one of the home country: the preferences' phone normaliser, and so the
    // numbers texts go to.
    static std::optional<QString> normalizedNumber(QString const& typed);
    static std::optional<QString> normalizedNumberWithHomeCountry(QString const& typed, std::optional<PrlCountry> const& homeCountry);
    // Whether the normalised number (digits with their country code) is a valid number of its
    // country.
    static bool isValidNumber(QString const& normalizedNumber);
    // The notice of a text that was not sent to the number because it cannot be placed.
    static QString notTextedTitle();
    static QString notTextedText(QString const& number);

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
    static std::optional<QString> validNumber(QString const& typed, HomeCountrySource const& homeCountrySource,
                                              QString* prettyNumber = nullptr);
    static Collected collect(QString const& trimmed);
    static QString internationalNumber(QString const& number, PrlCountry const& homeCountry);
};
