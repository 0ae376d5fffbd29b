#pragma once
// The service bridge, sounds and preferences as the discussion views see them in a test.

#include <QFileInfo>

#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/UserDefaults.h"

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
    void playSound(QString const& file) override { calls << "sound " + QFileInfo(file).fileName(); }
    PrlPreferences& preferences() override { return prefs; }
    appframe::UserDefaults& userDefaults() override { return defaults; }
};
