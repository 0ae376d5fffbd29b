#pragma once
// What the bridge's callback handlers share: localized texts with their "%@" filled, the
// library's texts as QStrings, notifications and notifiers of the shared queue.

#include <QString>
#include <QVariant>

#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/UI/NyxAdditions.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"

namespace prl_callbacks {

inline QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english, QString());
}

// A localized text with its "%@" filled.
inline QString localized(QString const& english, QString const& filler)
{
    return localized(english).replace(QStringLiteral("%@"), filler);
}

// An address of the strings table "URLs", keyed by its default.
inline QString address(QString const& defaultAddress)
{
    return appframe::Bundle::main().localizedString(defaultAddress, QString(), QStringLiteral("URLs"));
}

inline QString text(NyxSharedPtr<NyxString const> const& string)
{
    return NyxAdditions::stringWithNyxString(string);
}

inline void post(QString const& name, QVariant const& object = {})
{
    appframe::NotificationCenter::defaultCenter().post(name, object);
}

inline void notify(QString const& family, QString const& title, QString const& message)
{
    PrlNotifierManager::sharedManager().addNotifier(PrlNotifier::notifierWithFamily(family, title, message));
}

} // namespace prl_callbacks
