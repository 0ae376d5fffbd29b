#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Bundle.h"

#include <phonenumbers/phonenumberutil.h>

namespace {

constexpr std::uint32_t northAmericanCountryCode = 1;
constexpr qsizetype northAmericanNumberLength = 10;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

QChar keypadDigit(QChar letter)
{
    // The keypad's digit of each letter A to Z.
    static constexpr char16_t digits[] = u"22233344455566677778889999";
    return QChar(digits[letter.toUpper().unicode() - u'A']);
}

std::optional<PrlCountry> sharedHomeCountry()
{
    auto const* countries =
        static_cast<PrlCountriesCache const*>(OrvContentController::sharedController().cache(QStringLiteral("countries")));
    if (!countries)
        return std::nullopt;
    return countries->homeCountry(PrlPreferences::sharedPreferences().homeCountry());
}

void give(QString* out, QString const& text)
{
    if (out)
        *out = text;
}

} // namespace

QString PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber(QString const& text)
{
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
        if (collected.text.size() >= maximumCollected)
            break;
        if (isAsciiDigit(c) || isAsciiLetter(c)) {
            collected.text.append(c);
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
        if (!code.isEmpty() && number.startsWith(code))
            return number.mid(code.size());
    }
    QString const countryCode = QString::number(homeCountry.countryCode);
    for (QString const& code : homeCountry.nationalDialingCodes) {
        if (!code.isEmpty() && number.startsWith(code))
            return countryCode + number.mid(code.size());
    }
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
    return normalize(typed, [&] { return homeCountry; }, normalizedNumber, prettyNormalizedNumber);
}

bool PrlPhoneNumberHelpers::normalize(QString const& typed, HomeCountrySource const& homeCountrySource,
                                      QString* normalizedNumber, QString* prettyNormalizedNumber)
{
    give(normalizedNumber, QString());
    give(prettyNormalizedNumber, QString());
    QString const trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return false;
    Collected const collected = collect(trimmed);
    QString const number = parseAlphaNumericPhoneNumber(collected.text);
    auto const answer = [&](QString const& normalized, QString const& pretty, bool made) {
        give(normalizedNumber, normalized);
        give(prettyNormalizedNumber, pretty);
        return made;
    };
    // A star code is dialled as typed; a number after a "+" already holds its country code.
    if (collected.star)
        return answer(number, number, true);
    if (collected.plus)
        return answer(number, prettyFormattedNumber(number), true);
    std::optional<PrlCountry> const homeCountry = homeCountrySource();
    if (!homeCountry)
        return answer(number, number, false);
    QString const international = internationalNumber(number, *homeCountry);
    return answer(international, prettyFormattedNumber(international), true);
}

QString PrlPhoneNumberHelpers::prettyFormattedNumber(QString const& normalizedNumber)
{
    if (normalizedNumber.size() == 11 && normalizedNumber.startsWith(u'1')) {
        return QStringLiteral("+1 (%1) %2-%3")
            .arg(normalizedNumber.mid(1, 3), normalizedNumber.mid(4, 3), normalizedNumber.mid(7, 4));
    }
    return QLatin1Char('+') + normalizedNumber;
}

QString PrlPhoneNumberHelpers::displayForm(QString const& typed)
{
    QString normalized, pretty;
    return normalizePhoneNumber(typed, &normalized, &pretty) ? pretty : typed;
}

QString PrlPhoneNumberHelpers::displayName(PrlUser const& user)
{
    QString const name = user.displayName();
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
    QString number;
    if (!normalize(typed, homeCountrySource, &number, prettyNumber))
        return std::nullopt;
    // A star code and a number after a "+" stand as typed; the home country's codes must make a
    // number that can exist.
    Collected const collected = collect(typed.trimmed());
    if (!collected.star && !collected.plus && !isValidNumber(number))
        return std::nullopt;
    return number;
}

bool PrlPhoneNumberHelpers::isValidNumber(QString const& normalizedNumber)
{
    using i18n::phonenumbers::PhoneNumberUtil;
    PhoneNumberUtil const& numbers = *PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber parsed;
    return numbers.Parse("+" + normalizedNumber.toStdString(), "ZZ", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR &&
           numbers.IsValidNumber(parsed);
}

QString PrlPhoneNumberHelpers::notTextedTitle()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("Text Message Not Sent"));
}

QString PrlPhoneNumberHelpers::notTextedText(QString const& number)
{
    return appframe::Bundle::main()
        .localizedString(QStringLiteral("Parlane cannot place the number %@ in a country. Type the number with its country "
                                        "code, beginning with +, or choose your country in the Connection preferences."))
        .replace(QStringLiteral("%@"), number);
}
