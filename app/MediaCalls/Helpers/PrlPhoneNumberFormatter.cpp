/*
 * Converts between phone identities and text for an input field. Typing is checked character by
 * character through isPartialStringValid, while getObjectValue decides whether the whole text
 * makes an identity.
 */
#include "app/MediaCalls/Helpers/PrlPhoneNumberFormatter.h"

#include <algorithm>
#include <typeinfo>

#include "app/Users/PrlIdentity.h"
#include "app/Utility/PrlStringAdditions.h"
#include "platform/appframe/Bundle.h"

namespace {

bool isPhoneNumberCharacter(QChar c) { return PrlIdentity::validPhoneNumberCharacters().contains(c); }

} // namespace

QString PrlPhoneNumberFormatter::invalidPhoneNumberText()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("Invalid Phone Number"));
}

QString PrlPhoneNumberFormatter::stringForObjectValue(QVariant const& value) const
{
    if (!value.canConvert<PrlIdentityPtr>())
        return {};
    PrlIdentityPtr const identity = value.value<PrlIdentityPtr>();
    // The null test comes first because typeid on a dereferenced null pointer throws. Comparing
    // the exact types keeps subclasses out, which a dynamic cast would let in.
    if (!identity || typeid(*identity) != typeid(PrlIdentity))
        return {};
    return identity->userID();
}

bool PrlPhoneNumberFormatter::getObjectValue(QVariant* value, QString const& text, QString* error) const
{
    PrlIdentityPtr const identity = PrlIdentity::identityWithPhoneNumber(text);
    if (!identity) {
        if (error)
            *error = invalidPhoneNumberText();
        return false;
    }
    // A caller may pass null to learn only whether the text is a number.
    if (value)
        *value = QVariant::fromValue(identity);
    return true;
}

bool PrlPhoneNumberFormatter::isPartialStringValid(QString const& partial, QString* replacement, QString* error) const
{
    // An empty text passes, so the field can be cleared while typing.
    if (std::ranges::all_of(partial, isPhoneNumberCharacter))
        return true;
    // "555-12x4" is offered back as "555-124".
    if (replacement)
        *replacement = PrlStringAdditions::stringByRemovingCharactersInSet(partial, [](QChar c) { return !isPhoneNumberCharacter(c); });
    if (error)
        *error = invalidPhoneNumberText();
    return false;
}
