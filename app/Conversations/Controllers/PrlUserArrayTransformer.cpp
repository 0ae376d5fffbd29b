/*
 * Turns a list value into display text by resolving each element to a user and joining the user
 * IDs.
 */
#include "app/Conversations/Controllers/PrlUserArrayTransformer.h"

#include "app/Users/PrlUser.h"
#include "platform/appframe/Constants.h"

QString const PrlUserArrayTransformer::name APPFRAME_CONSTANT = QStringLiteral("PrlUserArrayTransformer");

void PrlUserArrayTransformer::registerTransformer()
{
    appframe::ValueTransformer::setValueTransformer(name, std::make_shared<PrlUserArrayTransformer>());
}

QVariant PrlUserArrayTransformer::transformedValue(QVariant const& value) const
{
    // Both list types are accepted because toList() converts a string list too. An empty list
    // passes and gives empty text, unlike a non-list, which gives an invalid value.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList ids;
    for (QVariant const& element : value.toList()) {
        // A user object is tried first; only a string element is parsed as an identity.
        PrlUserPtr user = element.value<PrlUserPtr>();
        if (!user && element.typeId() == QMetaType::QString)
            user = PrlUser::userWithIdentity(PrlIdentity::initWithString(element.toString()));
        if (user)
            ids << user->userID();
    }
    return ids.join(QStringLiteral(", "));
}
