#include "app/Users/PrlIdentity.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <mutex>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/UI/PrlIconAttributedString.h"
#include "platform/appframe/Constants.h"

QString const PrlIdentity::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlIdentity");

namespace {

std::mutex g_domainsLock;
QStringList g_mailDomains;

bool isPhoneCharacter(QChar c, qsizetype position)
{
    return c.isDigit() || c == u' ' || c == u'-' || c == u'(' || c == u')' || (c == u'+' && position == 0);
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

PrlIdentityPtr PrlIdentity::initWithString(QString const& text)
{
    QStringList const parts = text.split(u':');
    return identityWithUserID(parts.value(0), parts.size() == 2 ? parts[1].toInt() : 0);
}

QString PrlIdentity::stringValue() const
{
    return QStringLiteral("%1:%2").arg(m_userID).arg(m_cloudType);
}

bool PrlIdentity::isSMS() const
{
    if (m_userID.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_userID.size(); ++i)
        if (!isPhoneCharacter(m_userID[i], i))
            return false;
    return true;
}

bool PrlIdentity::isEqual(PrlIdentity const& other) const
{
    return m_cloudType == other.m_cloudType && m_userID.compare(other.m_userID, Qt::CaseInsensitive) == 0;
}

// Agrees with isEqual: the cloud type and the user ID folded by code point as the
// case-insensitive comparison folds it, without building a string.
size_t PrlIdentity::hash() const
{
    size_t seed = qHash(m_cloudType);
    for (qsizetype i = 0; i < m_userID.size(); ++i) {
        char32_t point = m_userID[i].unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < m_userID.size() && m_userID[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(m_userID[i], m_userID[i + 1]);
            ++i;
        }
        seed = seed * 31 + QChar::toCaseFolded(point);
    }
    return seed;
}

namespace {

bool isValidCharacter(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber() || QStringView(u"_+@.- ").contains(c));
}

// Whether the user ID is made of valid characters alone, none of them upper case: most are, and
// cleaning them would only copy them.
bool isCleanUserID(QString const& userID)
{
    return std::ranges::all_of(userID, [](QChar c) { return isValidCharacter(c) && !c.isUpper(); });
}

} // namespace

PrlIdentityPtr PrlIdentity::removeInvalidChars() const
{
    if (isCleanUserID(m_userID))
        return identityWithUserID(m_userID, m_cloudType);
    QString cleaned = m_userID.toLower();
    cleaned.removeIf([](QChar c) { return !isValidCharacter(c); });
    return identityWithUserID(cleaned, m_cloudType);
}

PrlIdentityPtr PrlIdentity::normalizedIdentity() const
{
    if (isOrvane() && isSMS()) {
        QString digits = m_userID;
        digits.removeIf([](QChar c) { return !c.isDigit() && c != u'+'; });
        return identityWithPhoneNumber(digits, m_carrierCode);
    }
    if (!isOrvane())
        return identityWithUserID(m_userID.toLower(), m_cloudType);
    PrlIdentityPtr const cleaned = removeInvalidChars();
    if (!cleaned)
        return nullptr;
    QString userID = cleaned->userID();
    std::lock_guard lock(g_domainsLock);
    bool chopped = false;
    for (QString const& domain : g_mailDomains)
        if (userID.endsWith(domain, Qt::CaseInsensitive)) {
            userID.chop(domain.size());
            chopped = true;
        }
    return chopped ? identityWithUserID(userID, m_cloudType) : cleaned;
}

void PrlIdentity::setServiceMailDomains(QStringList domains)
{
    std::lock_guard lock(g_domainsLock);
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
