#pragma once
// A content-feed client on its own for fuzz targets and benchmarks: a Qt core application, the
// cache, preference and data folders in a scratch folder, the given folder as the bundle overlay
// (for its "ContentSigningKey.bin"), and preferences, account and controller over them.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/UserDefaults.h"

struct ContentWorld {
    explicit ContentWorld(QString const& overlay)
    {
        qputenv("XDG_CACHE_HOME", scratch.filePath("cache").toUtf8());
        qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", scratch.filePath("data").toUtf8());
        appframe::Bundle::main().setOverlayFolder(overlay);
    }
    int argc = 1;
    char name[8] = "content";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir scratch;
    bool const made = QDir().mkpath(scratch.filePath("Resources"));
    appframe::UserDefaults defaults{"net.parlane.ContentWorld",
                                    platform::preferences::PreferenceStore(scratch.filePath("prefs").toStdString())};
    appframe::Bundle bundle{scratch.filePath("Resources")};
    PrlPreferences prefs{defaults, bundle};
    PrlUserController registry{prefs};
    PrlAppUser user{prefs, registry, false};
    platform::addressbook::PersonStore cards{scratch.filePath("cards")};
    std::unique_ptr<OrvContentController> controller;  // made by the user, after the overlay holds its key

    // The address book over this world, signed in, and sending nothing.
    OrvContentController& makeController()
    {
        controller = std::make_unique<OrvContentController>(prefs, user);
        if (auto* book = addressBook()) {
            book->configure(prefs, registry, nullptr);
            book->setSystemAddressBook(&cards);
            book->setSignedInCheck([] { return true; });
        }
        return *controller;
    }
    // The current account, whose user ID names the address book's cache file and whose key
    // enciphers it.
    static void signInCurrentAccount(QString const& userID, QString const& cacheKey)
    {
        PrlAppUser::currentAppUser().setPrimaryUser(PrlUser::initWithID(userID, 0));
        PrlAppUser::currentAppUser().setCacheCryptoKey(cacheKey);
    }
    PrlAddressBookCache* addressBook() const
    {
        return static_cast<PrlAddressBookCache*>(controller->cache(QStringLiteral("addressbook")));
    }
};
