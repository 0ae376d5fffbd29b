#pragma once
// Typed phone numbers in international form: the digits and letters of what the user typed,
// letters as keypad digits, rewritten with the home country's dialling codes into the country
// code followed by the national number (no "+"); star codes are kept as typed. A number that
// libphonenumber reads as a valid one is taken as it reads it: a national prefix written after
// the country code ("+44 (0)20 ...") is dropped and an extension kept apart, never added to the
// digits. Also the number's display form: "+1 (415) 555-0182" in North America, the grouping of
// its country for another valid number ("+33 6 12 34 56 78"), else "+" and the digits.

#include <QList>
#include <QWidget>
#include <QString>

#include <functional>
#include <optional>

struct PrlCountry;
class PrlCountriesCache;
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
    // The home country: the countries feed's of the "HomeCountry" short name, else the region of
    // that name that libphonenumber knows (the feed may be empty), else the feed's United States;
    // none without a feed.
    static std::optional<PrlCountry> homeCountry(PrlCountriesCache const* countries, QString const& shortName);
    // Every region that libphonenumber knows, as a country of the feed: its name, the short name
    // (the ISO code in lower case), the country code and its dialling codes.
    static QList<PrlCountry> phoneNumberRegions();
    // The display form of a typed number; the text itself when no number can be made of it.
    static QString displayForm(QString const& typed);
    // The user's name as windows show it: a phone number that the user has given no name reads
    // in its display form, when it is a number that can be placed.
    static QString displayName(PrlUser const& user);
    // The normalised number, none when none was made, when it is no valid number (libphonenumber's
    // metadata), such as a foreign national number taken for one of the home country or "+"
    // digits that no country has, or when it has an extension, which no text reaches: the
    // preferences' phone normaliser, and so the numbers texts go to. Star codes stand as typed.
    static std::optional<QString> normalizedNumber(QString const& typed);
    static std::optional<QString> normalizedNumberWithHomeCountry(QString const& typed, std::optional<PrlCountry> const& homeCountry);
    // Whether the normalised number (digits with their country code) is a valid number of its
    // country.
    static bool isValidNumber(QString const& normalizedNumber);
    // The notice of a text that was not sent to the number because it cannot be placed or texted.
    static QString notTextedTitle();
    static QString notTextedText(QString const& number);
    // Tells that notice for the number, modally, over the window it was typed in (if any).
    static void tellNotTexted(QString const& number, QWidget* typedIn);

private:
    struct Collected {
        QString text;
        bool star = false;
        bool plus = false;
    };
    // A typed number as read: the normalised number, whether one was made, and what
    // libphonenumber found of it.
    struct Reading {
        QString number;
        bool made = false;
        bool star = false;
        bool valid = false;
        bool extension = false;     // of a number after a "+"
        QString internationalForm;  // of a valid number
        QString homeRegion;         // the home country's code, for a national number
    };
    using HomeCountrySource = std::function<std::optional<PrlCountry>()>;
    // The home country is asked for only when the number needs it.
    static Reading read(QString const& typed, HomeCountrySource const& homeCountrySource);
    static bool normalize(QString const& typed, HomeCountrySource const& homeCountrySource, QString* normalizedNumber,
                          QString* prettyNormalizedNumber);
    static std::optional<QString> validNumber(QString const& typed, HomeCountrySource const& homeCountrySource,
                                              QString* prettyNumber = nullptr);
    static Collected collect(QString const& trimmed);
    static QString internationalNumber(QString const& number, PrlCountry const& homeCountry);
    static QString displayForm(Reading const& reading);
};
