#include "app/Conversations/Controllers/PrlMessageArchiveController.h"

#include <QDir>

#include "app/Conversations/Controllers/PrlUserArrayTransformer.h"
#include "app/Conversations/Model/PrlMessagesTransformer.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"

namespace {

PrlMessageArchiveController*& installedController()
{
    static PrlMessageArchiveController* installed = nullptr;
    return installed;
}

} // namespace

QString PrlMessageArchiveController::defaultArchiveRoot()
{
    return QDir::home().filePath(QStringLiteral("Library/Application Support/Parlane/Logs"));
}

PrlMessageArchiveController& PrlMessageArchiveController::sharedController()
{
    if (PrlMessageArchiveController* const installed = installedController())
        return *installed;
    static PrlMessageArchiveController* const shared =
        new PrlMessageArchiveController(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser(), defaultArchiveRoot());
    return *shared;
}

void PrlMessageArchiveController::setShared(PrlMessageArchiveController* controller)
{
    installedController() = controller;
}

PrlMessageArchiveController::PrlMessageArchiveController(PrlPreferences& preferences, PrlAppUser& account, QString archiveRoot)
    : m_preferences(preferences), m_account(account), m_archiveRoot(std::move(archiveRoot))
{
    QDir().mkpath(m_archiveRoot);
    // For the archive window's bindings.
    PrlUserArrayTransformer::registerTransformer();
    PrlMessagesTransformer::registerTransformer();
}

bool PrlMessageArchiveController::allowsArchiving(PrlDiscussion const& discussion) const
{
    return m_preferences.archiveMessages() && (!discussion.isChat() || m_preferences.archiveChatRooms());
}

bool PrlMessageArchiveController::addDiscussionToArchive(PrlDiscussion& discussion)
{
    if (!allowsArchiving(discussion) || !m_account.primaryUser())
        return false;
    if (discussion.archiveFileName().isEmpty())
        discussion.setArchiveFileName(discussion.generateArchiveFileName());
    return discussion.writeToArchive();
}
