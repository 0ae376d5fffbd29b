/*
 * Stands in for what the discussion views ask of the program around them, and writes the calls
 * that have an effect into string lists that tests compare. The fixture installs the services as
 * the shared ones before a test makes its views and removes them when it ends. Answers such as
 * being connected or having a camera are plain fields that a test sets beforehand.
 */
#pragma once
// The service bridge, sounds and preferences as the discussion views see them in a test.

#include <QFile>
#include <QFileInfo>

#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/tests/DiscussionFixture.h"
#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/urlloading/UrlLoader.h"

struct FakeViewServices : PrlDiscussionViewServices {
    FakeViewServices(PrlPreferences& prefs, appframe::UserDefaults& defaults) : prefs(prefs), defaults(defaults) {}
    PrlPreferences& prefs;
    appframe::UserDefaults& defaults;
    QStringList calls;
    bool connected = true;
    bool camera = true;
    bool isConnected() override { return connected; }
    void ignoreListAdd(PrlUserPtr const& user) override { calls << "ignore " + user->userID(); }
    void ignoreListRemove(PrlUserPtr const& user) override { calls << "unignore " + user->userID(); }
    bool isCameraAvailable() override { return camera; }
    // Only the file's name is recorded, so expectations do not depend on where the scratch folder
    // lies.
    void playSound(QString const& file) override { calls << "sound " + QFileInfo(file).fileName(); }
    PrlPreferences& preferences() override { return prefs; }
    appframe::UserDefaults& userDefaults() override { return defaults; }
    platform::urlloading::UrlLoader* loader = nullptr;
    // Without a loader set by the test the base's own is used. A test that sets one must clear it
    // before that loader is destroyed.
    platform::urlloading::UrlLoader& urlLoader() override { return loader ? *loader : PrlDiscussionViewServices::urlLoader(); }
};

// A window holding the view's tab, with one toolbar.
struct FakeTabWindow : PrlDiscussionViewWindow {
    explicit FakeTabWindow(QString const& toolbar = QStringLiteral("Discussion Toolbar")) : bar(toolbar) {}
    QWidget widget;
    PrlDiscussionView* current = nullptr;
    bool keyAndMain = true;
    appframe::Toolbar bar;
    QStringList calls;
    QWidget* window() override { return &widget; }
    PrlDiscussionView* currentDiscussionView() override { return current; }
    bool isKeyAndMain() override { return keyAndMain; }
    // Any identifier other than the bar's own gives null.
    appframe::Toolbar* toolbarWithIdentifier(QString const& identifier) override { return identifier == bar.identifier() ? &bar : nullptr; }
    void removeDiscussionView(PrlDiscussionView&) override { calls << "remove"; }
    void bringDiscussionViewToFront(PrlDiscussionView&) override { calls << "front"; }
    void shakeWindow() override { calls << "shake"; }
    PrlSmileyController& smileyController() override { return smileys; }
    PrlSmileyController smileys;
};


// The discussions' fixture with the fake services installed for the views.
class DiscussionViewFixture : public DiscussionFixture {
protected:
    DiscussionViewFixture()
    {
        PrlDiscussionViewServices::setShared(&services);
        prefs.setCurrentUser(me);
    }
    // The shared pointer is cleared while the services still exist; the member is destroyed only
    // after this body.
    ~DiscussionViewFixture() override { PrlDiscussionViewServices::setShared(nullptr); }

    // A sound file for the send event, in the folder; its name is what the services record.
    void useSendSound(ScratchFolder const& folder)
    {
        QString const chime = folder.path("chime.wav");
        // An empty file is enough, since the fake services only note the name.
        QFile(chime).open(QIODevice::WriteOnly);
        prefs.setEnableAlertSoundsFlag(true);
        prefs.setSoundID(100, PrlDiscussionView::sendMessageEventType);
        prefs.setSoundPath(chime, PrlDiscussionView::sendMessageEventType);
    }

    // Holds references to the base fixture's preferences and defaults, which are constructed
    // before this member and outlive it.
    FakeViewServices services{prefs, standard};
};
