#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/Preferences/PrlPreferences.h"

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

std::optional<QString> PrlPhoneNumberHelpers::normalizedNumber(QString const& typed)
{
    QString number;
    if (!normalizePhoneNumber(typed, &number, nullptr))
        return std::nullopt;
    return number;
}
