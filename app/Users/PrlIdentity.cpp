#include "app/Users/PrlIdentity.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/UI/PrlIconAttributedString.h"
#include "platform/appframe/Constants.h"

QString const PrlIdentity::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlIdentity");

namespace {

std::mutex g_domainsLock;
QStringList g_mailDomains;
// Whether g_mailDomains has any: most services have none, and their look-ups need not take the lock.
std::atomic<bool> g_anyMailDomains{false};

bool isPhoneCharacter(QChar c, qsizetype position)
{
    return c.isDigit() || c == u' ' || c == u'-' || c == u'(' || c == u')' || (c == u'+' && position == 0);
}

// A QString or a QLatin1StringView.
template <typename Text>
bool isPhoneText(Text const& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!isPhoneCharacter(text[i], i))
            return false;
    return true;
}

} // namespace

PrlIdentity::PrlIdentity(QString userID, int cloudType, QString carrierCode)
    : m_userID(std::move(userID)), m_cloudType(cloudType), m_carrierCode(std::move(carrierCode))
{
}

PrlIdentityPtr PrlIdentity::identityWithUserID(QString const& userID, int cloudType)
{
    if (userID.isEmpty())
        return nullptr;
    return std::make_shared<PrlIdentity>(userID, cloudType);
}

PrlIdentityPtr PrlIdentity::identityWithPhoneNumber(QString const& number, QString const& carrierCode)
{
    auto identity = std::make_shared<PrlIdentity>(number, 0, carrierCode);
    return identity->isSMS() ? identity : nullptr;
}

QString PrlIdentity::fileStringValue() const
{
    return QStringLiteral("%1.%2").arg(m_userID).arg(m_cloudType);
}

PrlIdentityPtr PrlIdentity::identityWithFileString(QString const& text)
{
    qsizetype const dot = text.lastIndexOf(u'.');
    bool numbered = false;
    int const cloudType = dot < 0 ? 0 : text.mid(dot + 1).toInt(&numbered);
    if (!numbered)
        return identityWithUserID(text, 0);
    return identityWithUserID(text.left(dot), cloudType);
}

QString const& PrlIdentity::validPhoneNumberCharacters()
{
    static QString const characters = QStringLiteral("1234567890()- +");
    return characters;
}

QString PrlIdentity::nameForCloud(int cloudType)
{
    PrlPartnerCache* const partners = OrvContentController::sharedController().partnerCache();
    return partners ? partners->displayNameForCloudType(cloudType) : QString();
}

QList<int> PrlIdentity::cloudDisplayOrder()
{
    PrlPartnerCache* const partners = OrvContentController::sharedController().partnerCache();
    if (!partners || partners->federatedPartnerOrder().isEmpty())
        return {0, 9, 1, 2};
    return QList<int>{0} + partners->federatedPartnerOrder();
}

QImage PrlIdentity::cloudIcon() const
{
    PrlPartnerCache* const partners = OrvContentController::sharedController().partnerCache();
    return partners ? QImage(partners->logoForCloudType(m_cloudType)) : QImage();
}

appframe::AttributedString PrlIdentity::attributedStringValue() const
{
    PrlIconAttributedString value;
    value.setText(m_userID);
    value.setIcon(cloudIcon());
    return value.attributedString();
}

// "user ID:cloud type"; a text without a colon is all user ID, one with several the user ID before
// the first, both of cloud 0. Read in place: the address book reads every contact's phone number.
PrlIdentityPtr PrlIdentity::initWithString(QString const& text)
{
    qsizetype const colon = text.indexOf(u':');
    if (colon < 0)
        return identityWithUserID(text, 0);
    bool const twoParts = text.indexOf(u':', colon + 1) < 0;
    return identityWithUserID(text.left(colon), twoParts ? QStringView(text).mid(colon + 1).toInt() : 0);
}

QString PrlIdentity::stringValue() const
{
    return QStringLiteral("%1:%2").arg(m_userID).arg(m_cloudType);
}

bool PrlIdentity::isSMS() const
{
    return isPhoneText(m_userID);
}

bool PrlIdentity::isEqual(PrlIdentity const& other) const
{
    return m_cloudType == other.m_cloudType && m_userID.compare(other.m_userID, Qt::CaseInsensitive) == 0;
}

namespace {

constexpr bool isAsciiCapital(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// A unit folded as the case-insensitive comparison folds it.
char32_t foldedUnit(char16_t unit)
{
    if (unit < 128)
        return isAsciiCapital(unit) ? unit + (u'a' - u'A') : unit;
    return QChar::toCaseFolded(unit);
}

size_t hashSeed(int cloudType)
{
    return qHash(cloudType);
}

size_t mixedIn(size_t seed, char32_t foldedPoint)
{
    return seed * 31 + foldedPoint;
}

} // namespace

// Agrees with isEqual: the cloud type and the user ID folded by code point as the
// case-insensitive comparison folds it, without building a string.
size_t PrlIdentity::hash() const
{
    size_t seed = hashSeed(m_cloudType);
    for (qsizetype i = 0; i < m_userID.size(); ++i) {
        char32_t point = m_userID[i].unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < m_userID.size() && m_userID[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(m_userID[i], m_userID[i + 1]);
            ++i;
        }
        seed = mixedIn(seed, point < 128 ? foldedUnit(char16_t(point)) : QChar::toCaseFolded(point));
    }
    return seed;
}

// A normal user ID is ASCII without capitals: each byte is its own folded code point.
size_t PrlIdentity::hash(std::string_view normalUserID, int cloudType)
{
    size_t seed = hashSeed(cloudType);
    for (char const c : normalUserID)
        seed = mixedIn(seed, char32_t(c));
    return seed;
}

// As the case-insensitive comparison of isEqual: unit by unit folded, a normal ID's bytes being
// folded already.
bool PrlIdentity::isEqual(std::string_view normalUserID, int cloudType) const
{
    if (m_cloudType != cloudType || m_userID.size() != qsizetype(normalUserID.size()))
        return false;
    for (qsizetype i = 0; i < m_userID.size(); ++i)
        if (foldedUnit(m_userID[i].unicode()) != char32_t(normalUserID[std::size_t(i)]))
            return false;
    return true;
}

namespace {

// ASCII letters and digits and "_+@.- ".
constexpr bool isValidCharacter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || isAsciiCapital(u) || (u >= u'0' && u <= u'9') || u == u'_' || u == u'+' ||
           u == u'@' || u == u'.' || u == u'-' || u == u' ';
}

constexpr bool isCleanCharacter(char16_t u)
{
    return isValidCharacter(u) && !isAsciiCapital(u);
}

// Whether the user ID is made of valid characters alone, none of them upper case: most are, and
// cleaning them would only copy them.
bool isCleanUserID(QString const& userID)
{
    return std::ranges::all_of(userID, [](QChar c) { return isCleanCharacter(c.unicode()); });
}

} // namespace

PrlIdentityPtr PrlIdentity::removeInvalidChars() const
{
    if (isCleanUserID(m_userID))
        return identityWithUserID(m_userID, m_cloudType);
    QString cleaned = m_userID.toLower();
    cleaned.removeIf([](QChar c) { return !isValidCharacter(c.unicode()); });
    return identityWithUserID(cleaned, m_cloudType);
}

bool PrlIdentity::isNormalUserID(std::string_view userID, int cloudType)
{
    auto const clean = [](char c) { return c > 0 && isCleanCharacter(char16_t(c)); };
    if (userID.empty() || !std::ranges::all_of(userID, clean))
        return false;
    if (cloudType != 0)
        return true;
    QLatin1StringView const text(userID.data(), qsizetype(userID.size()));
    if (isPhoneText(text))
        return false;
    if (!g_anyMailDomains.load(std::memory_order_acquire))
        return true;
    std::lock_guard lock(g_domainsLock);
    return std::ranges::none_of(std::as_const(g_mailDomains),
                                [&](QString const& domain) { return text.endsWith(domain, Qt::CaseInsensitive); });
}

namespace {

bool isDialled(QChar c)
{
    return c.isDigit() || c == u'+';
}

// The service's mail domains at the end of a clean user ID removed, each as often as it ends it.
QString withoutMailDomains(QString userID)
{
    if (!g_anyMailDomains.load(std::memory_order_acquire))
        return userID;
    std::lock_guard lock(g_domainsLock);
    for (bool chopped = true; chopped;) {
        chopped = false;
        for (QString const& domain : std::as_const(g_mailDomains))
            if (!domain.isEmpty() && userID.endsWith(domain, Qt::CaseInsensitive)) {
                userID.chop(domain.size());
                chopped = true;
            }
    }
    return userID;
}

// One step of the own network's normalisation: a phone number keeps its digits and "+", any other
// user ID its valid characters in lower case, less the mail domain.
QString normalStep(QString const& userID)
{
    if (isPhoneText(userID)) {
        if (std::ranges::all_of(userID, isDialled))  // normal already: no copy to clean it
            return userID;
        QString digits = userID;
        digits.removeIf([](QChar c) { return !isDialled(c); });
        return digits;
    }
    if (isCleanUserID(userID))
        return withoutMailDomains(userID);
    QString cleaned = userID.toLower();
    cleaned.removeIf([](QChar c) { return !isValidCharacter(c.unicode()); });
    return withoutMailDomains(std::move(cleaned));
}

} // namespace

QString PrlIdentity::canonicalUserID() const
{
    if (!isOrvane())
        return m_userID.toLower().remove(QChar(0));  // no stored text keeps a NUL
    // Each step only removes or lowers characters, but what one leaves the next may take another
    // way: "é " cleans down to " ", which reads as a phone number without digits. The steps repeat
    // until none changes the text, so that the normal form is its own normal form.
    QString userID = m_userID;
    for (QString next = normalStep(userID); next != userID; next = normalStep(userID))
        userID = std::move(next);
    return userID;
}

PrlIdentityPtr PrlIdentity::normalizedIdentity() const
{
    QString const userID = canonicalUserID();
    if (isOrvane() && isSMS())
        return identityWithPhoneNumber(userID, m_carrierCode);
    return identityWithUserID(userID, m_cloudType);
}

void PrlIdentity::setServiceMailDomains(QStringList domains)
{
    std::lock_guard lock(g_domainsLock);
    g_anyMailDomains.store(!domains.isEmpty(), std::memory_order_release);
    g_mailDomains = std::move(domains);
}

void PrlIdentity::encode(appframe::KeyedArchiver& archiver) const
{
    archiver.encode(QStringLiteral("userID"), m_userID);
    archiver.encode(QStringLiteral("cloudType"), m_cloudType);
    if (!m_carrierCode.isEmpty())
        archiver.encode(QStringLiteral("carrierCode"), m_carrierCode);
}

PrlIdentityPtr PrlIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    QString const userID = unarchiver.decodeString(QStringLiteral("userID"));
    if (userID.isEmpty())
        return nullptr;
    return std::make_shared<PrlIdentity>(userID, int(unarchiver.decodeInt(QStringLiteral("cloudType"))),
                                         unarchiver.decodeString(QStringLiteral("carrierCode")));
}
