// Composite per-user settings: fonts and colours, and the login token.

#include <QFileInfo>
#include <QFontDatabase>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlKeyChain.h"
#include "platform/appframe/Values.h"

QFont PrlPreferences::fontForKey(QString const& key)
{
    QVariant const face = keyValue(kPrlPrefKey_Face, key);
    QVariant const size = keyValue(kPrlPrefKey_Size, key);
    // The face must be an installed family and the size above 0, as Qt gives -1 for a font sized
    // in pixels. If one test fails the system's general font is used as it is, not a mix of both.
    bool const named = face.typeId() == QMetaType::QString && appframe::isNumber(size) && size.toDouble() > 0 &&
                       QFontDatabase::hasFamily(face.toString());
    if (!named)
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont font(face.toString());
    font.setPointSizeF(size.toDouble());
    return font;
}

void PrlPreferences::setFont(QFont const& font, QString const& key)
{
    setKey(kPrlPrefKey_Face, font.family(), key, appUserDomain());
    setKey(kPrlPrefKey_Size, font.pointSizeF(), key, appUserDomain());
}

QString PrlPreferences::colorTextForKey(QString const& key)
{
    QVariant const color = keyValue(kPrlPrefKey_Color, key);
    return color.typeId() == QMetaType::QString ? color.toString() : QStringLiteral("#000000");
}

bool PrlPreferences::messageFontUnderline()
{
    QVariant const underline = keyValue(kPrlPrefKey_Underline, kPrlPrefKey_MessageFont);
    // Just a number or a bool is accepted: flagValue alone would also read a text such as "1" as
    // on.
    return (appframe::isNumber(underline) || underline.typeId() == QMetaType::Bool) && flagValue(underline);
}

void PrlPreferences::setUseMyFontsAndColors(bool use)
{
    // Both keys hold the opposite of use: true here stores false under each.
    setObject(!use, kPrlPrefKey_AllowUserFonts, appUserDomain());
    setObject(!use, kPrlPrefKey_AllowUserColors, appUserDomain());
}

QString PrlPreferences::tokenForUser(PrlUserPtr const& user) const
{
    if (!user)
        return {};
    // The keychain's token wins; the account's domain is read when there is no keychain or it has
    // none for the user.
    if (PrlKeyChain* const keyChain = PrlKeyChain::sharedInstance())
        if (QString const token = keyChain->tokenForUserName(user->userID()); !token.isEmpty())
            return token;
    return stringForKey(kPrlPrefKey_Token, accountDomain(user));
}

bool PrlPreferences::setToken(std::optional<QString> const& token, PrlUserPtr const& user)
{
    if (!user)
        return false;
    // None and an empty text both mean removal. Setting a token without a keychain returns false,
    // as nothing was stored; with one, the keychain's own result is returned.
    bool const removing = !token || token->isEmpty();
    bool stored = removing;  // without a keychain no token is kept, so a removal holds
    if (PrlKeyChain* const keyChain = PrlKeyChain::sharedInstance())
        stored = removing ? keyChain->removeTokenForUserName(user->userID()) : keyChain->setToken(*token, user->userID());
    // A token of earlier versions leaves the preferences whatever the keychain did: a token is
    // never kept in the clear.
    removeObjectForKey(kPrlPrefKey_Token, accountDomain(user));
    return stored;
}

QImage PrlPreferences::displayImageFromPath(QString const& path)
{
    // QImage is also null for a file it cannot read, so a null result does not tell a missing file
    // from an unreadable one.
    return !path.isEmpty() && QFileInfo(path).isFile() ? QImage(path) : QImage();
}
