#include "app/UI/PrlInputFormatters.h"

#include "app/UI/PrlCloudPopUpButtonCell.h"
#include "app/UI/PrlIconAttributedString.h"
#include "app/Users/PrlUser.h"

PrlIdentityPtr identityOfValue(QVariant const& value)
{
    if (value.canConvert<PrlIdentityPtr>())
        return value.value<PrlIdentityPtr>();
    if (value.canConvert<PrlUserPtr>()) {
        PrlUserPtr const user = value.value<PrlUserPtr>();
        return user ? user->identity() : nullptr;
    }
    return nullptr;
}

bool PrlMaxLengthFormatter::isPartialStringValid(QString const& partial, QString* replacement) const
{
    if (partial.size() <= m_maxLength)
        return true;
    qsizetype cut = std::max(0, m_maxLength);
    if (cut > 0 && partial.at(cut - 1).isHighSurrogate())
        --cut;  // the character would lose its second half
    if (replacement)
        *replacement = partial.left(cut);
    appframe::beep();
    return false;
}

bool PrlMaxLengthFormatter::getObjectValue(QVariant* value, QString const& text) const
{
    *value = text;
    return true;
}

bool PrlUserFormatter::isPartialStringValid(QString const& partial, QString* replacement) const
{
    if (!PrlMaxLengthFormatter::isPartialStringValid(partial, replacement))
        return false;
    if (partial.isEmpty())
        return true;
    PrlIdentityPtr const typed = PrlIdentity::identityWithUserID(partial, 0);
    PrlIdentityPtr const cleaned = typed ? typed->removeInvalidChars() : nullptr;
    if (cleaned && cleaned->userID() == partial)
        return true;
    if (cleaned && replacement) {
        *replacement = cleaned->userID();
        appframe::beep();  // a bare refusal beeps through the validator
    }
    return false;
}

QString PrlUserPopUpTextFormatter::stringForObjectValue(QVariant const& value) const
{
    if (PrlIdentityPtr const identity = identityOfValue(value))
        return identity->userID();
    if (value.canConvert<PrlIdentityPtr>() || value.canConvert<PrlUserPtr>())
        return {};  // a null identity or user
    return value.toString();
}

bool PrlUserPopUpTextFormatter::getObjectValue(QVariant* value, QString const& text) const
{
    int const cloud = m_cell ? m_cell->popup().tagOfSelectedItem() : 0;
    PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(text, cloud);
    *value = identity ? QVariant::fromValue(identity) : QVariant();
    return true;
}

appframe::AttributedString PrlUserPopUpTextFormatter::attributedStringForObjectValue(QVariant const& value) const
{
    PrlIdentityPtr const identity = identityOfValue(value);
    if (!m_cell || !m_cell->useAttributedString() || !identity)
        return {};
    PrlIconAttributedString icon(identity->userID(), cloudIcon(identity->cloudType()));
    icon.setIconSize(icon.icon().size());  // the logo at its own size
    return icon.attributedString();
}

bool PrlNumberFormatter::isPartialStringValid(QString const& partial, QString* replacement) const
{
    (void)replacement;
    QVariant value;
    return getObjectValue(&value, partial);  // refused without proposal: the validator beeps
}

QString PrlNumberFormatter::stringForObjectValue(QVariant const& value) const
{
    return value.isValid() ? m_locale.toString(value.toDouble()) : QString();
}

bool PrlNumberFormatter::getObjectValue(QVariant* value, QString const& text) const
{
    if (text.trimmed().isEmpty()) {
        *value = QVariant();
        return true;  // no number yet
    }
    bool ok = false;
    double const number = m_locale.toDouble(text, &ok);
    if (ok)
        *value = number;
    return ok;
}
