/*
 * Gives a test one object that holds what a preferences pane asks of the application. Panes are
 * built from the environment, whose callbacks read or change the fixture's members at the moment
 * of the call, so a test can alter signedIn or feedDisableCode after a pane exists. What the panes
 * request collects in played, goMobileRequests, serviceRequests and notes for the test to compare.
 * The constructor sets the user and starts the recording of notifications, and the destructor ends
 * it.
 */
#pragma once
// The preferences window over a scratch preference store and account: the signed-in state, the
// bulletin feed's code, the countries feed and the preview sounds are the test's, and the panes'
// "PrlP_" notifications are recorded.

#include <QCoreApplication>
#include <QFile>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/tests/ModelFixture.h"

struct PreferencePanesFixture : ModelFixture {
    PreferencePanesFixture()
    {
        prefs.setCurrentUser(alice);
        account.setPrimaryUser(alice);
        // The address of notes identifies the observer, so the destructor has to remove it by that
        // same address while the list still exists. A valid object follows the name after a space,
        // so an empty string leaves a trailing space.
        appframe::NotificationCenter::defaultCenter().addObserver(&notes, {}, {}, [this](appframe::Notification const& n) {
            if (n.name.startsWith(QLatin1String("PrlP_")))
                notes << n.name + (n.object.isValid() ? QStringLiteral(" ") + n.object.toString() : QString());
        });
    }
    ~PreferencePanesFixture() { appframe::NotificationCenter::defaultCenter().removeObserver(&notes); }

    // Fills the countries feed from its XML form.
    void loadCountries(char const* xml)
    {
        ASSERT_TRUE(countries.loadFromXML(PrlContent::parse(xml), {}));
        haveCountries = true;
    }
    bool writeFile(QString const& path, QByteArray const& content)
    {
        QFile file(path);
        // QFile does not create missing folders, so they are made first, and a failed step skips
        // the rest.
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    QStringList takeNotes() { return std::exchange(notes, {}); }

    PrlUserPtr alice = PrlUser::initWithID("alice", 0);
    PrlAppUser account{prefs, registry, false};
    bool signedIn = true;
    int feedDisableCode = 7;
    PrlCountriesCache countries;
    bool haveCountries = false;
    QStringList played;
    int stops = 0;
    bool playing = false;
    QList<bool> goMobileRequests;
    QStringList notes;
    PrlPreferencesEnvironment environment{
        prefs,
        account,
        [this] { return signedIn; },
        [this](bool on) { goMobileRequests << on; },
        [this] { return feedDisableCode; },
        [this] { return haveCountries ? &countries : nullptr; },
        [this](QString const& file) { return played << file, playing = true; },
        [this] { ++stops, playing = false; },
        [this] { return playing; },
        QStringLiteral("/opt/parlane/bin/parlane"),
        [this]() -> PrlStyleController& { return *styles; },
        [this]() -> PrlUserController& { return registry; },
        [this](PrlUserPtr const& user) { serviceRequests << "ignore " + user->userID(); },
        [this](PrlUserPtr const& user) { serviceRequests << "unignore " + user->userID(); },
        [this](bool block) { serviceRequests << QStringLiteral("block %1").arg(block); },
    };
    QStringList serviceRequests;
    // Set by the tests of the Messaging pane.
    PrlStyleController* styles = nullptr;
};
