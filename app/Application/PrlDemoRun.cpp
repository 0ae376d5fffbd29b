#include "app/Application/PrlDemoRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/Application/PrlFriendListHost.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Services/PrlURLController.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/NotificationCenter.h"

namespace {

// The friend list fills with presence just after the sign-in; the step waits that long for it.
constexpr int settleMilliseconds = 1000;
// A new message is drawn in the transcript before the picture is taken.
constexpr int drawMilliseconds = 500;
// A headless run without a time limit of its own still ends.
constexpr std::chrono::seconds headlessLimit{120};

} // namespace

bool PrlDemoRun::isHeadless(PrlDemoOptions const& options)
{
    return options.quitAfter || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

PrlDemoRun::PrlDemoRun(PrlDemoOptions options, PrlFriendListHost& friendList, PrlDiscussionWindowsController& views)
    : m_options(std::move(options)), m_headless(isHeadless(m_options)), m_friendList(friendList), m_views(views)
{
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kPrlNetworkLoginSucceeded, {}, [this](auto const&) { signedIn(); });
    for (QString const& failure : {kPrlNetworkLoginFailed, kPrlNetworkConnectionFailed})
        center.addObserver(this, failure, {}, [this](auto const&) {
            if (m_account.isEmpty() && m_headless)
                finish();
        });
    if (m_headless) {
        std::chrono::seconds const limit = m_options.quitAfter ? std::chrono::seconds(*m_options.quitAfter) : headlessLimit;
        QTimer::singleShot(limit, this, [this] { finish(); });
    }
}

PrlDemoRun::~PrlDemoRun() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }

QString PrlDemoRun::signedInAccount() const
{
    PrlUserPtr const user = PrlAppUser::currentAppUser().primaryUser();
    return user ? user->userID() : QString();
}

void PrlDemoRun::signedIn()
{
    m_account = signedInAccount();
    if (m_stepStarted)
        return;
    m_stepStarted = true;
    QTimer::singleShot(settleMilliseconds, this, [this] { runDemoStep(); });
}

// The conversation opened through the link, its text sent through the input's send action.
void PrlDemoRun::runDemoStep()
{
    if (m_finished)
        return;
    if (!m_options.hasDemoMessage()) {
        stepDone();
        return;
    }
    QString const link = QStringLiteral("kalor:im?to=%1&msg=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_options.demoFriend)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(m_options.demoText)));
    PrlURLController::sharedController().receiveURL(link);
    PrlUserPtr const peer = PrlUserController::sharedController().userWithID(m_options.demoFriend, 0);
    PrlConversationPtr const conversation = PrlConversationController::sharedController().latestConversationWithUser(peer);
    PrlDiscussionView* const view = conversation ? m_views.viewForDiscussion(conversation, false) : nullptr;
    if (!view) {
        std::fprintf(stderr, "Parlane: the conversation with %s did not open\n", qPrintable(m_options.demoFriend));
        if (m_headless)
            finish();
        return;
    }
    m_conversation = conversation;
    connect(conversation.get(), &PrlDiscussion::historyChanged, this, [this] { messageHistoryChanged(); });
    view->tryToPerform("sendCurrentMessage:", nullptr);
    messageHistoryChanged();
}

void PrlDemoRun::messageHistoryChanged()
{
    std::shared_ptr<PrlDiscussion> const conversation = m_conversation.lock();
    if (!conversation)
        return;
    PrlUserPtr const peer = PrlConversationController::sharedController().targetUser(conversation.get());
    int sent = 0, received = 0;
    for (PrlDiscussionMessagePtr const& message : conversation->messages()) {
        if (!message->sender())
            continue;
        if (message->sender() == peer)
            ++received;
        else
            ++sent;
    }
    bool const answered = m_received == 0 && received > 0 && sent > 0;
    m_sent = sent;
    m_received = received;
    if (answered)
        QTimer::singleShot(drawMilliseconds, this, [this] { stepDone(); });
}

void PrlDemoRun::stepDone()
{
    m_snapshots = writeSnapshots();
    if (m_headless)
        finish();
}

int PrlDemoRun::writeSnapshots()
{
    m_snapshotsTaken = true;
    if (m_options.snapshotDir.isEmpty() || !QDir().mkpath(m_options.snapshotDir))
        return 0;
    QDir const dir(m_options.snapshotDir);
    int written = 0;
    if (QWidget* const list = m_friendList.window())
        written += appframe::saveSnapshot(list, dir.filePath(QStringLiteral("friend-list.png")));
    if (std::shared_ptr<PrlDiscussion> const conversation = m_conversation.lock())
        if (PrlDiscussionView* const view = m_views.viewForDiscussion(conversation, false); view && view->windowController())
            written += appframe::saveSnapshot(view->windowController()->window(), dir.filePath(QStringLiteral("conversation.png")));
    return written;
}

bool PrlDemoRun::succeeded() const
{
    return !m_account.isEmpty() && (!m_options.hasDemoMessage() || m_received > 0);
}

QString PrlDemoRun::summary() const
{
    QList<PrlUserPtr> const friends = PrlUserController::sharedController().allFriends();
    qsizetype const online = std::count_if(friends.begin(), friends.end(), [](PrlUserPtr const& user) { return user->isOnline(); });
    return QStringLiteral("parlane run: signed-in=%1 friends-online=%2/%3 sent=%4 received=%5 screenshots=%6 dir=%7")
        .arg(m_account.isEmpty() ? QStringLiteral("none") : m_account)
        .arg(online)
        .arg(friends.size())
        .arg(m_sent)
        .arg(m_received)
        .arg(m_snapshots)
        .arg(m_options.snapshotDir.isEmpty() ? QStringLiteral("none") : m_options.snapshotDir);
}

// Headless, or at the time limit: the pictures as they are, the line, and quit.
void PrlDemoRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_snapshotsTaken)
        m_snapshots = writeSnapshots();
    std::printf("%s\n", qPrintable(summary()));
    std::fflush(stdout);
    if (!appframe::Application::shared().terminate())
        QCoreApplication::quit();
}
