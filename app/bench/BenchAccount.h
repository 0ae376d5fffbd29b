#pragma once
// The model of a benchmark: a scratch preference store and bundle, the user registry and the
// signed-in account over them. Members are made in this order; the benchmark's own follow.

#include <QTemporaryDir>

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/UserDefaults.h"

struct BenchAccount {
    QTemporaryDir scratch;
    bool const resourcesMade = appframe::writePlistFile(scratch.filePath("Info.plist"), QVariantMap{{"CFBundleIdentifier", "net.parlane.Bench"}});
    appframe::UserDefaults standard{"net.parlane.Bench", platform::preferences::PreferenceStore(scratch.filePath("Preferences").toStdString())};
    appframe::Bundle bundle{scratch.path()};
    PrlPreferences prefs{standard, bundle};
    PrlUserController registry{prefs};
    PrlAppUser account{prefs, registry, false};

    // The account signed in with the user as its one profile.
    void signIn(PrlUserPtr const& user)
    {
        account.setProfiles({user});
        account.setPrimaryUser(user);
        account.setCurrentUser(user);
    }
};
