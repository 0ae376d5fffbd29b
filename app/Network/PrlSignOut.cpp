#include "app/Network/PrlSignOut.h"

#include <memory>

#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/UI/PrlAlert.h"
#include "platform/appframe/Bundle.h"

namespace {

QString localized(QString const& key) { return appframe::Bundle::main().localizedString(key); }

} // namespace

bool signOutAskingAboutCalls(PrlNetworkStatusHelper& networkStatus)
{
    if (unsigned const calls = PrlMediaConversationController::sharedController().activeCalls(); calls > 0) {
        std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
            localized(QStringLiteral("Sign out during the call?")), localized(QStringLiteral("Sign Out")),
            localized(QStringLiteral("Cancel")), {},
            localized(calls == 1 ? QStringLiteral("Signing out ends your call.") : QStringLiteral("Signing out ends your calls."))));
        if (alert->runModal() != appframe::AlertDefaultReturn)
            return false;
    }
    networkStatus.logoff();
    return true;
}
