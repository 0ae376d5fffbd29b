#pragma once
// The two ways the service bridge opens the account's web pages: a web-form window of the
// program (the secondary windows provide it) and the browser, signed in as the account (the
// application delegate provides it). Each installs itself at start; while one is missing its
// pages do not open.

#include <QColor>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QUrl>

class PrlAppUser;
class PrlDockIconBadge;

class PrlWebFormWindowControllerServices {
public:
    struct Form {
        QUrl url;
        bool requiresLogin = false;
        QString title;
        QString frameAutosaveName;
        QSizeF size;
        bool autoSize = false;
        QColor backgroundColor;
        QMap<QString, QUrl> overrideURLs;  // a page path to the local file that replaces it
        bool isSingleton = false;
    };

    virtual ~PrlWebFormWindowControllerServices() = default;
    static PrlWebFormWindowControllerServices* shared();
    static void setShared(PrlWebFormWindowControllerServices* controller);

    // Opens the form's window (the open one for the same address when it is a singleton) and
    // shows it.
    virtual void showWebForm(Form const& form) = 0;
};

// What the callbacks and the event actions ask of the program's main controller.
class PrlMainControllerServices {
public:
    virtual ~PrlMainControllerServices() = default;
    static PrlMainControllerServices* shared();
    static void setShared(PrlMainControllerServices* controller);

    // Opens the page in the browser, signed in as the account.
    virtual void launchOrvaneURLWithLogin(QUrl const& url) = 0;
    // The badges of unread messages and of unread mail; null where there is none.
    virtual PrlDockIconBadge* messagesBadge() { return nullptr; }
    virtual PrlDockIconBadge* mailBadge() { return nullptr; }
    // Rebuilds the status menus for the account.
    virtual void rebuildStatusMenuForAppUser(PrlAppUser& /*account*/) {}
    // Rebuilds the menu of recent chat rooms.
    virtual void buildChatMenu() {}
};
