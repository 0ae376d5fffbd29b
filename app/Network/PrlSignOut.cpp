/*
 * Asks the user before an action that would end running calls, and carries out the sign-out on
 * consent. The sign-out goes through the general question first and logs off only if that returns
 * true.
 */
#include "app/Network/PrlSignOut.h"

#include <memory>

#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/UI/PrlAlert.h"
#include "platform/appframe/Bundle.h"

namespace {

QString localized(QString const& key) { return appframe::Bundle::main().localizedString(key); }

} // namespace

bool confirmEndingCalls(QString const& question, QString const& goOn, QString const& oneCall, QString const& severalCalls)
{
    unsigned const calls = PrlMediaConversationController::sharedController().activeCalls();
    // Without calls nothing is asked and the action counts as confirmed.
    if (calls == 0)
        return true;
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(localized(question), localized(goOn), localized(QStringLiteral("Cancel")),
                                                                         {}, localized(calls == 1 ? oneCall : severalCalls)));
    // The modal run waits for the answer, and anything but the default button means no. With one
    // call the singular text is shown, with two or more the plural.
    return alert->runModal() == appframe::AlertDefaultReturn;
}

bool signOutAskingAboutCalls(PrlNetworkStatusHelper& networkStatus)
{
    if (!confirmEndingCalls(QStringLiteral("Sign out during the call?"), QStringLiteral("Sign Out"), QStringLiteral("Signing out ends your call."),
                            QStringLiteral("Signing out ends your calls.")))
        return false;
    networkStatus.logoff();
    return true;
}
