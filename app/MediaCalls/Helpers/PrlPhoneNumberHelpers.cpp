/*
 * Turns typed phone numbers into digits that begin with a country code, and into a form for
 * display. Everything typed goes through read(), which collects the characters, turns letters into
 * digits, adds the home country's code where no "+" was typed and has the library judge the
 * result. normalize() accepts a number once it has its country code, while validNumber() also
 * demands that the library finds it valid and without an extension. The home country comes as a
 * callable, asked only for numbers that need it.
 */
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberLibrary.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlUser.h"
#include "app/UI/PrlAlert.h"
#include "platform/appframe/Bundle.h"

#include <QLocale>

#include <algorithm>
#include <memory>

namespace {

constexpr std::uint32_t northAmericanCountryCode = 1;
constexpr qsizetype northAmericanNumberLength = 10;

// QChar::isDigit would also accept the digits of other scripts, which the code below does not
// convert.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

QChar keypadDigit(QChar letter)
{
    // The keypad's digit of each letter A to Z.
    static constexpr char16_t digits[] = u"22233344455566677778889999";
    // Takes ASCII letters only, as another character would index outside the 26 entries. "p"
    // becomes "P", index 15, and gives 7.
    return QChar(digits[letter.toUpper().unicode() - u'A']);
}

PrlPhoneNumberLibrary const& library() { return PrlPhoneNumberLibrary::shared(); }

// A region of the library as a country of the feed.
PrlCountry countryOfRegion(PrlPhoneNumberLibrary::Region const& region)
{
    PrlCountry country;
    QString const code = QString::fromStdString(region.code);
    // Stored in lower case, which homeCountry() relies on when it searches; read() turns it back
    // to upper case for the library.
    country.shortName = code.toLower();
    QLocale::Territory const territory = QLocale::codeToTerritory(code);
    // A region unknown to Qt is shown by its code.
    country.displayName = territory == QLocale::AnyTerritory ? code : QLocale::territoryToString(territory);
    country.countryCode = static_cast<std::uint32_t>(region.countryCode);
    if (!region.internationalPrefix.empty())
        country.internationalDialingCodes = QStringList{QString::fromStdString(region.internationalPrefix)};
    if (!region.nationalPrefix.empty())
        country.nationalDialingCodes = QStringList{QString::fromStdString(region.nationalPrefix)};
    return country;
}

std::optional<PrlCountry> sharedHomeCountry()
{
    // The cast relies on the cache registered as "countries" having this type; a null cache leads
    // to no home country.
    auto const* countries =
        static_cast<PrlCountriesCache const*>(OrvContentController::sharedController().cache(QStringLiteral("countries")));
    return PrlPhoneNumberHelpers::homeCountry(countries, PrlPreferences::sharedPreferences().homeCountry());
}

void give(QString* out, QString const& text)
{
    if (out)
        *out = text;
}

} // namespace

QString PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber(QString const& text)
{
    // Characters other than letters stay as they are: "1800FLOWERS" becomes "18003569377".
    QString digits = text;
    for (QChar& c : digits) {
        if (isAsciiLetter(c))
            c = keypadDigit(c);
    }
    return digits;
}

PrlPhoneNumberHelpers::Collected PrlPhoneNumberHelpers::collect(QString const& trimmed)
{
    Collected collected;
    bool started = false;
    for (QChar const c : trimmed) {
        // Characters beyond the limit are dropped without notice.
        if (collected.text.size() >= maximumCollected)
            break;
        if (isAsciiDigit(c) || isAsciiLetter(c)) {
            collected.text.append(c);
            // A "+" or "*" counts only before the first digit or letter. "(+44) 20" gives "4420"
            // with plus set, "*67 555" gives "*67555" with star set, and "5*5" gives "55".
            started = true;
        } else if (c == u'*' && !started && !collected.star) {
            collected.text.append(c);
            collected.star = true;
        } else if (c == u'+' && !started) {
            collected.plus = true;
        }
    }
    return collected;
}

QString PrlPhoneNumberHelpers::internationalNumber(QString const& number, PrlCountry const& homeCountry)
{
    // International codes first: with "00" and "0" both known, "0049..." is a foreign number.
    // The feed may list empty codes, which would match every number: they are passed over.
    for (QString const& code : homeCountry.internationalDialingCodes) {
        // The first matching code in the list wins. With home code 49 and the codes "00" and "0",
        // "004420123" becomes "4420123", which already holds its country code.
        if (!code.isEmpty() && number.startsWith(code))
            return number.mid(code.size());
    }
    QString const countryCode = QString::number(homeCountry.countryCode);
    for (QString const& code : homeCountry.nationalDialingCodes) {
        // The national code gives way to the country code: with the same home country "030123"
        // becomes "4930123".
        if (!code.isEmpty() && number.startsWith(code))
            return countryCode + number.mid(code.size());
    }
    // For country code 1 only a ten-digit number gets the code: "4155550123" becomes
    // "14155550123". Any other length is returned unchanged and left to the library to judge.
    if (homeCountry.countryCode == northAmericanCountryCode && number.size() != northAmericanNumberLength)
        return number;
    return countryCode + number;
}

bool PrlPhoneNumberHelpers::normalizePhoneNumber(QString const& typed, QString* normalizedNumber,
                                                 QString* prettyNormalizedNumber)
{
    return normalize(typed, sharedHomeCountry, normalizedNumber, prettyNormalizedNumber);
}

bool PrlPhoneNumberHelpers::normalizePhoneNumber(QString const& typed, std::optional<PrlCountry> const& homeCountry,
                                                 QString* normalizedNumber, QString* prettyNormalizedNumber)
{
    // The lambda borrows homeCountry by reference, which holds because the callable is used only
    // during this call.
    return normalize(typed, [&] { return homeCountry; }, normalizedNumber, prettyNormalizedNumber);
}

// Fills the reading in stages and returns early with what is known so far. "made" means the number
// is ready with its country code, or is a star code; "valid" means that the library confirmed it
// or that it is a star code.
PrlPhoneNumberHelpers::Reading PrlPhoneNumberHelpers::read(QString const& typed, HomeCountrySource const& homeCountrySource)
{
    Reading reading;
    QString const trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return reading;
    Collected const collected = collect(trimmed);
    reading.number = parseAlphaNumericPhoneNumber(collected.text);
    // A star code is dialled as typed.
    if (collected.star) {
        reading.made = reading.star = reading.valid = true;
        return reading;
    }
    // A number after a "+" holds its country code: the library reads it from the typed text, which
    // shows its extension. A national number is made with the home country's codes first.
    if (!collected.plus) {
        std::optional<PrlCountry> const home = homeCountrySource();
        // Without a home country the reading keeps the bare digits and stays not made, so both
        // normalize() and validNumber() report failure.
        if (!home)
            return reading;
        // Set for national numbers only; validNumber() takes it as the sign to read the typed text
        // a second time.
        reading.homeRegion = home->shortName.toUpper();
        reading.number = internationalNumber(reading.number, *home);
    }
    reading.made = true;
    // "ZZ" names no real region, so the library has to place the number by the "+" and the country
    // code in the text.
    std::string const text = collected.plus ? trimmed.toStdString() : "+" + reading.number.toStdString();
    std::optional<PrlPhoneNumberLibrary::Number> const number = library().read(text, "ZZ");
    if (!number)
        return reading;
    reading.extension = !number->extension.empty();
    // The library's digits replace the collected ones only when valid. An invalid number keeps its
    // own digits and stays made, so normalize() still returns true for it.
    if (number->valid) {
        reading.number = QString::fromStdString(number->digits);
        reading.valid = true;
        reading.internationalForm = QString::fromStdString(number->internationalForm);
    }
    return reading;
}

bool PrlPhoneNumberHelpers::normalize(QString const& typed, HomeCountrySource const& homeCountrySource,
                                      QString* normalizedNumber, QString* prettyNormalizedNumber)
{
    Reading const reading = read(typed, homeCountrySource);
    // Both outputs are written on failure too, with the digits collected so far.
    give(normalizedNumber, reading.number);
    give(prettyNormalizedNumber, reading.made ? displayForm(reading) : reading.number);
    return reading.made;
}

QString PrlPhoneNumberHelpers::displayForm(Reading const& reading)
{
    if (reading.star)
        return reading.number;
    QString const& number = reading.number;
    // Eleven digits beginning with 1 get this form whether or not the library knows them:
    // "14155550123" reads "+1 (415) 555-0123".
    if (number.size() == 11 && number.startsWith(u'1')) {
        return QStringLiteral("+1 (%1) %2-%3").arg(number.mid(1, 3), number.mid(4, 3), number.mid(7, 4));
    }
    return reading.valid ? reading.internationalForm : QLatin1Char('+') + number;
}

QString PrlPhoneNumberHelpers::prettyFormattedNumber(QString const& normalizedNumber)
{
    Reading reading;
    reading.number = normalizedNumber;
    // Such numbers skip the library, since displayForm() lays them out by position.
    bool const northAmerican = normalizedNumber.size() == 11 && normalizedNumber.startsWith(u'1');
    if (!northAmerican && !normalizedNumber.isEmpty()) {
        // The library's form is used only if it reads back exactly the same digits; otherwise the
        // number is shown unchanged after a "+".
        if (auto const number = library().read("+" + normalizedNumber.toStdString(), "ZZ"); number && number->valid &&
                                                                                           number->digits == normalizedNumber.toStdString()) {
            reading.valid = true;
            reading.internationalForm = QString::fromStdString(number->internationalForm);
        }
    }
    return displayForm(reading);
}

std::optional<PrlCountry> PrlPhoneNumberHelpers::homeCountry(PrlCountriesCache const* countries, QString const& shortName)
{
    if (!countries)
        return std::nullopt;
    // The library's regions stand in only for a country that the feed does not list. An empty name
    // goes straight to the feed's own homeCountry().
    if (!countries->countries().contains(shortName) && !shortName.isEmpty()) {
        QList<PrlCountry> const regions = phoneNumberRegions();
        auto const region = std::ranges::find(regions, shortName.toLower(), &PrlCountry::shortName);
        if (region != regions.end())
            return *region;
    }
    return countries->homeCountry(shortName);
}

QList<PrlCountry> PrlPhoneNumberHelpers::phoneNumberRegions()
{
    // The library's regions never change: they are made once.
    static QList<PrlCountry> const regions = [] {
        QList<PrlCountry> countries;
        for (PrlPhoneNumberLibrary::Region const& region : library().regions())
            countries << countryOfRegion(region);
        return countries;
    }();
    return regions;
}

QString PrlPhoneNumberHelpers::displayForm(QString const& typed)
{
    QString normalized, pretty;
    // Text that cannot be normalized, such as an empty one or a national number without a home
    // country, comes back as typed.
    return normalizePhoneNumber(typed, &normalized, &pretty) ? pretty : typed;
}

QString PrlPhoneNumberHelpers::displayName(PrlUser const& user)
{
    QString const name = user.displayName();
    // Only a name that is just the phone number itself is reformatted; a contact's real name is
    // returned untouched.
    if (!user.identity() || !user.identity()->isPhoneNumber() || name != user.userID())
        return name;
    // A number that cannot be placed reads as it stands, not as a number of the home country.
    QString pretty;
    return validNumber(name, sharedHomeCountry, &pretty) ? pretty : name;
}

std::optional<QString> PrlPhoneNumberHelpers::normalizedNumber(QString const& typed)
{
    return validNumber(typed, sharedHomeCountry);
}

std::optional<QString> PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry(QString const& typed,
                                                                              std::optional<PrlCountry> const& homeCountry)
{
    return validNumber(typed, [&] { return homeCountry; });
}

std::optional<QString> PrlPhoneNumberHelpers::validNumber(QString const& typed, HomeCountrySource const& homeCountrySource,
                                                          QString* prettyNumber)
{
    Reading const reading = read(typed, homeCountrySource);
    // A star code passes this test, and the two extension checks as well, because read() marks it
    // valid before asking the library.
    if (!reading.made || !reading.valid)
        return std::nullopt;
    // No text reaches an extension: the number is refused rather than sent without it (or, its
    // letters read as digits, to another number). A national number's is found as dialled at home.
    if (reading.extension)
        return std::nullopt;
    if (!reading.homeRegion.isEmpty()) {
        // The first reading of a national number saw only collected digits, in which "x5" had
        // already become "95". The typed text is therefore read again with the home region, where
        // the library can recognise the extension.
        auto const asDialled = library().read(typed.trimmed().toStdString(), reading.homeRegion.toStdString());
        if (asDialled && !asDialled->extension.empty())
            return std::nullopt;
    }
    // Written only on success, so a caller must check the result before using it.
    give(prettyNumber, displayForm(reading));
    return reading.number;
}

bool PrlPhoneNumberHelpers::isValidNumber(QString const& normalizedNumber)
{
    // Expects digits with the country code but no "+", which is added here for the library.
    std::optional<PrlPhoneNumberLibrary::Number> const number = library().read("+" + normalizedNumber.toStdString(), "ZZ");
    return number && number->valid;
}

QString PrlPhoneNumberHelpers::notTextedTitle()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("Text Message Not Sent"));
}

QString PrlPhoneNumberHelpers::notTextedText(QString const& number)
{
    // The number goes in after the lookup, so the key stays the same for every number and a
    // translation can put %@ where it needs it.
    return appframe::Bundle::main()
        .localizedString(QStringLiteral("Parlane cannot send a text to %@: it is no complete phone number of a country, or it "
                                        "has an extension. Type the number with its country code, beginning with +, or choose "
                                        "your country in the Connection preferences."))
        .replace(QStringLiteral("%@"), number);
}

void PrlPhoneNumberHelpers::tellNotTexted(QString const& number, QWidget* typedIn)
{
    // The alert is deleted when this function returns, also when it has been given a parent;
    // deleting it takes it off the parent's list of children.
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        notTextedTitle(), appframe::Bundle::main().localizedString(QStringLiteral("OK")), {}, {}, notTextedText(number)));
    // The flags are passed along because QWidget::setParent with a parent alone clears the window
    // flags and would embed the alert in the widget.
    if (typedIn)
        alert->setParent(typedIn, alert->windowFlags());
    alert->runModal();
}
