/*
 * Shows the user's own broadcast with a status bubble over the picture, and opens or closes its
 * splitter pane as the broadcast starts and stops. Frames arrive through broadcasterVideoFrame,
 * while webcam notifications lead to updateViewerCount, which reads the current numbers from the
 * shared manager instead of keeping its own. The started and stopped notifications also drive
 * showForBroadcast. The bubble's action comes back by name through actionTable to cancelInvite.
 */
#include "app/Webcam/PrlWebcamView.h"

#include "app/Network/PrlService.h"
#include "app/Users/PrlAppUser.h"
#include "app/Webcam/PrlStatusBubble.h"
#include "app/Webcam/PrlWebcamBubblePlacement.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"

#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include <numeric>

namespace {

// The number goes in after the lookup, so the key is the same for every count. Exactly 1 takes the
// singular and all else the plural, 0 included: in English, 3 gives "3 Viewers".
QString counted(QString const& one, QString const& many, int count)
{
    QString const format = appframe::Bundle::main().localizedString(count == 1 ? one : many, QString());
    return QString(format).replace(QStringLiteral("%d"), QString::number(count));
}

} // namespace

PrlWebcamView::PrlWebcamView(QWidget* parent)
    : QWidget(parent), m_videoView(new PrlWebcamImageView(this)), m_statusBubble(nullptr)
{
    setObjectName(QStringLiteral("webcamView"));
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_videoView);
    m_statusBubble = new PrlStatusBubble(QRect(), m_videoView);
    keepBubbleAlongBottom(m_statusBubble, m_videoView);
    m_statusBubble->setTarget(this);
    m_statusBubble->setAction("cancelInvite:");
    // Hidden before the first count, because updateViewerCount takes a hidden bubble as the sign
    // that it has to fade in.
    m_statusBubble->hide();
    updateViewerCount();
    auto& center = appframe::NotificationCenter::defaultCenter();
    for (QString const& name : {kWebcamStartedNotification, kWebcamStoppedNotification, kWebcamPauseChanged,
                                kWebcamBroadcastViewerAdded, kWebcamBroadcastViewerRemoved, kWebcamUserInvited,
                                kWebcamUserInviteAccepted, kWebcamUserInviteDeclined, kWebcamInviteRemoved})
        center.addObserver(this, name, {}, [this](appframe::Notification const&) { updateViewerCount(); });
    center.addObserver(this, kWebcamStartedNotification, {}, [this](appframe::Notification const&) { showForBroadcast(true); });
    center.addObserver(this, kWebcamStoppedNotification, {}, [this](appframe::Notification const&) { showForBroadcast(false); });
}

// The observers' callbacks capture this, so they have to be gone before the view is.
PrlWebcamView::~PrlWebcamView() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }

// One state is shown at a time: paused comes before pending invitations, and these before viewers.
// With 2 invited and 3 watching the bubble reads "Inviting 2 viewers", and the 3 appear once no
// invitation is pending.
void PrlWebcamView::updateViewerCount()
{
    PrlWebcamManager& engine = PrlWebcamManager::sharedManager();
    int const viewers = int(engine.broadcastViewers().size());
    int const invited = engine.invitedUsersCount();
    if (engine.isPaused()) {
        m_statusBubble->setInProgress(false);
        m_statusBubble->setStatus(appframe::Bundle::main().localizedString(QStringLiteral("Paused"), QString()));
    } else if (invited != 0) {
        m_statusBubble->setInProgress(true);
        m_statusBubble->setStatus(counted(QStringLiteral("Inviting %d viewer"), QStringLiteral("Inviting %d viewers"), invited));
    } else if (viewers == 0) {
        if (!m_statusBubble->isHidden())
            m_statusBubble->fadeOut(this);
        // Returns early, as the code at the end would fade the bubble in again.
        return;
    } else {
        m_statusBubble->setInProgress(false);
        m_statusBubble->setStatus(counted(QStringLiteral("%d Viewer"), QStringLiteral("%d Viewers"), viewers));
    }
    if (m_statusBubble->isHidden())
        m_statusBubble->fadeIn(this);
}

void PrlWebcamView::showForBroadcast(bool broadcasting)
{
    auto* const splitter = qobject_cast<QSplitter*>(parentWidget());
    if (!splitter)
        return;
    QList<int> sizes = splitter->sizes();
    int const own = splitter->indexOf(this);
    bool const open = sizes.value(own) > 0;
    // Nothing to do when the pane is already as wanted. A pane that was open before the broadcast
    // leaves m_openedForBroadcast false, so the stop does not close it.
    if (broadcasting == open || (!broadcasting && !m_openedForBroadcast))
        return;
    m_openedForBroadcast = broadcasting;
    // The picture at 4:3 across the splitter's width, taking at most half of its height from
    // the other panes (from the first of them, the friend list).
    int const total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // A splitter 400 wide with 900 to share gives min(300, 450) = 300; at 800 wide the half wins,
    // min(600, 450) = 450.
    int const wanted = broadcasting ? std::min(splitter->width() * 3 / 4, total / 2) : 0;
    int const other = own == 0 ? 1 : 0;
    if (other >= sizes.size())
        return;
    // The other pane gives or takes exactly the difference, so the sum of the sizes stays the
    // same. Opening from 0 to 300 takes 300 from it; closing gives the whole height back.
    sizes[other] += sizes[own] - wanted;
    sizes[own] = wanted;
    splitter->setSizes(sizes);
}

void PrlWebcamView::cancelInvite(appframe::Sender) { PrlWebcamManager::sharedManager().cancelInvites(); }

// The name must match the one the constructor gives the bubble with setAction.
appframe::ActionTableBase const* PrlWebcamView::actionTable() const
{
    static appframe::ActionTable<PrlWebcamView> const actions{{"cancelInvite:", &PrlWebcamView::cancelInvite}};
    return &actions;
}

void PrlWebcamView::takeSnapshot()
{
    if (PrlUserPtr const user = PrlAppUser::currentAppUser().currentUser())
        m_videoView->takeSnapshot(user->userID());
}

void PrlWebcamView::setMenu(QMenu* menu)
{
    for (QWidget* const widget : {static_cast<QWidget*>(m_videoView), static_cast<QWidget*>(m_statusBubble), static_cast<QWidget*>(this)}) {
        widget->setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
        // Drops the connection of an earlier call, or one click would pop up several menus. The
        // menu is held by plain pointer, so it must live until setMenu is called with another one
        // or with null.
        disconnect(widget, &QWidget::customContextMenuRequested, this, nullptr);
        if (menu)
            connect(widget, &QWidget::customContextMenuRequested, this,
                    [widget, menu](QPoint const& at) { menu->popup(widget->mapToGlobal(at)); });
    }
}

// Takes a deep copy, so the picture on show shares no pixels with the engine's frame.
void PrlWebcamView::broadcasterVideoFrame(PrlWebcamManager&, QImage const& frame)
{
    m_videoView->setImage(frame.copy());
    m_videoView->update();
}
