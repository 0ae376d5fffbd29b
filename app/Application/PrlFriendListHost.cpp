/*
 * Builds a plain top-level window with one label as the friend list, and shows the account's user
 * ID in that label.
 */
#include "app/Application/PrlFriendListHost.h"

#include <QMainWindow>

#include "platform/appframe/Controls.h"

PrlPlainFriendList::PrlPlainFriendList()
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("Parlane"));
    window->setObjectName(QStringLiteral("FriendList"));
    window->resize(260, 480);
    auto* label = new appframe::Label;
    label->setObjectName(QStringLiteral("SignInAccount"));
    window->setCentralWidget(label);
    m_window = window;
}

// The window has no parent to delete it; the label goes with it.
PrlPlainFriendList::~PrlPlainFriendList() { delete m_window; }

void PrlPlainFriendList::showFriendList()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PrlPlainFriendList::updateLoginScreenForUser(PrlUserPtr const& user)
{
    // Found by the object name set in the constructor; a null user empties it.
    if (auto* label = m_window->findChild<appframe::Label*>(QStringLiteral("SignInAccount")))
        label->setText(user ? user->userID() : QString());
}
