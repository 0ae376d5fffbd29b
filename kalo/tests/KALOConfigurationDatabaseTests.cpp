/*
 * Exercises the in-memory configuration store: copying of strings, lists and settings records, the
 * values after construction and after the built-in defaults, and the choice of a server for a
 * retry number. Each test builds its own store, so none depends on another. The retry tests rely
 * on three inputs working together, namely the connection server, the backup list and the retry
 * count. Small subclasses test the port rules that the interface itself supplies.
 */
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using Database = NyxSharedPtr<KALOConfigurationDatabaseUniversal>;

Database withDefaults()
{
    Database db(new KALOConfigurationDatabaseUniversal());
    db->setHardCodedDefaults();
    return db;
}

std::vector<std::string> texts(KALOServerList const& list)
{
    std::vector<std::string> out;
    for (auto const& s : list)
        out.push_back(utf8(s));
    return out;
}

// The server is handed back through a reference parameter that starts out null, so the text comes
// from this call and not from an earlier one.
std::string serverForRetry(KALOConfigurationDatabase const& db, int retry)
{
    NyxSharedPtr<NyxString> server;
    db.getConnectionServerForRetry(server, retry);
    return utf8(server);
}

TEST(KALOConfigurationDatabaseUniversal, StringsAreCopiesAndNeverNull)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    ASSERT_NE(db->getWebcamServer().get(), nullptr);
    EXPECT_EQ(utf8(db->getHttpProxyPassword()), "");
    // Setting a null string is allowed and reads back as an empty string, not as null.
    db->setConnectionServer(NyxSharedPtr<NyxString const>());
    EXPECT_EQ(utf8(db->getConnectionServer()), "");

    NyxSharedPtr<NyxString> host = NyxString::make("host");
    // Changes the caller's string after the set and the returned string after the get. "host"
    // survives both, so neither side shares its object with the store.
    db->setConnectionServer(NyxSharedPtr<NyxString const>(host));
    host->append(str(".changed"));
    db->getConnectionServer()->append(str(".changed"));
    EXPECT_EQ(utf8(db->getConnectionServer()), "host");
}

TEST(KALOConfigurationDatabaseUniversal, ColoListsAppendAndCopyOut)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    db->addColo(str("a"), 1);
    // The repeated pair is kept: colo lists do not remove duplicates, hence the size of 2.
    db->addColo(str("a"), 1);
    db->addBackupHttpColo(str("h"), -2);
    // The stale entry shows that the getter replaces the caller's list, even when the stored list
    // is empty, as for the backup colos below.
    KALOColoList list = {{NyxString::make("stale"), 9}};
    db->getColoList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(utf8(list[1].first), "a");
    EXPECT_EQ(list[1].second, 1);
    db->getBackupColoList(list);
    EXPECT_TRUE(list.empty());
    db->getBackupHttpColoList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second, -2);
}

TEST(KALOConfigurationDatabaseUniversal, ConstructionGivesZerosAndTheDefaultsTheBuiltInValues)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    EXPECT_EQ(db->getConnectionServerPort(), 0);
    EXPECT_EQ(db->getP2PConnectionPort(), 0);
    EXPECT_EQ(db->getRetryCount(), 0);

    db->setHardCodedDefaults();
    EXPECT_EQ(db->getColoResponseTimeout(), 3000);
    EXPECT_EQ(db->getFileSharingPorts(), (KALOPortList{80, 8080, 9090}));
    KALOPortList ports;
    db->getCSPortList(ports);
    EXPECT_EQ(ports, KALOPortList{23});
    KALOServerList backups;
    db->getBackupConnectionServerList(backups);
    ASSERT_EQ(backups.size(), 2u);
    // No retry count has been set; the 2 is the number of backup servers.
    EXPECT_EQ(db->getRetryCount(), 2);
    EXPECT_EQ(serverForRetry(*db, 1), utf8(backups[0]));
    EXPECT_EQ(serverForRetry(*db, 2), utf8(backups[1]));
    // Retry 3 lies past the count of 2 and gets the first backup.
    EXPECT_EQ(serverForRetry(*db, 3), utf8(backups[0]));
    EXPECT_EQ(db->getLogLevel(), NyxLogLevel::Error);
    EXPECT_EQ(db->getConnectionMode(), ConnectionModeDirect);
    EXPECT_EQ(db->getHttpProxyEnabled(), 0);
    EXPECT_EQ(db->getSocksProxyEnabled(), 0);
    EXPECT_EQ(db->getConnectionServerPort(), 5050);
    EXPECT_EQ(db->getHttpConnectionServerPort(), 80);
    EXPECT_EQ(utf8(db->getHttpConnectionServerPath()), "/");
    EXPECT_EQ(db->getSocksProxyPort(), 1080);
    EXPECT_EQ(db->getP2PListeningPort(), 5101);
    EXPECT_EQ(utf8(db->getFriendIconServerPath()), "/notifyft");
    EXPECT_EQ(db->getFriendIconPort(), 443);
    // Records, unlike strings, are null until something sets them.
    EXPECT_EQ(db->getLoginInfo().get(), nullptr);
    EXPECT_EQ(db->getReliableMessagingSettings().get(), nullptr);

    // Applied again, the defaults append to the two lists they do not empty.
    db->setHardCodedDefaults();
    db->getCSPortList(ports);
    // The connection ports go from {23} to {23, 23} and the backups from 2 to 4, while the file
    // sharing ports are replaced and stay at 3. Callers that want a clean set of defaults need a
    // new store.
    EXPECT_EQ(ports, (KALOPortList{23, 23}));
    db->getBackupConnectionServerList(backups);
    EXPECT_EQ(backups.size(), 4u);
    EXPECT_EQ(db->getFileSharingPorts().size(), 3u);
}

TEST(KALOConfigurationDatabaseUniversal, RetriesCycleThroughTheBackupServers)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    db->setConnectionServer(str("main"));
    db->setBackupConnectionServerList({NyxString::make("b0"), NyxString::make("b1")});

    db->setRetryCount(5);
    std::vector<std::string> chosen;
    for (int n = 1; n <= 6; ++n)
        chosen.push_back(serverForRetry(*db, n));
    // Within the count the index is (n - 1) % 2, so retries 1 to 5 alternate. Retry 6 is past the
    // count of 5 and gets b0, where the cycle would have given b1.
    EXPECT_EQ(chosen, (std::vector<std::string>{"b0", "b1", "b0", "b1", "b0", "b0"}));
    EXPECT_EQ(serverForRetry(*db, 0), "main");
    // Zero and negative numbers mean the main server. INT_MIN is the extreme case, because n - 1
    // would overflow there.
    EXPECT_EQ(serverForRetry(*db, INT_MIN), "main");

    db->setRetryCount(UINT_MAX - 1); // reads back as -2
    EXPECT_EQ(serverForRetry(*db, INT_MIN), "main");
    // Compared as signed numbers, 2 would be past -2 and yield b0. The answer b1, index (2 - 1) %
    // 2, shows that the count still acts as a huge one.
    EXPECT_EQ(serverForRetry(*db, 2), "b1");
}

TEST(KALOConfigurationDatabaseUniversal, WithoutBackupServersEveryRetryUsesTheConnectionServer)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    db->setConnectionServer(str("main"));
    // With an empty list the cycle would be a remainder by zero, so this case has to be settled
    // first, whether or not a count is set.
    for (unsigned int count : {0u, 3u}) {
        db->setRetryCount(count);
        for (int n : {0, 1, 2, 7})
            EXPECT_EQ(serverForRetry(*db, n), "main") << count << " " << n;
    }
}

// Overrides the peer ports with the interface's own rules.
struct InterfacePorts : KALOConfigurationDatabaseUniversal {
    // The qualified call skips virtual dispatch and runs the interface's own body, not the stored
    // value that the parent class would return.
    short getP2PConnectionPort() const override { return KALOConfigurationDatabase::getP2PConnectionPort(); }
    short getP2PListeningPort() const override { return KALOConfigurationDatabase::getP2PListeningPort(); }
};

// Changes the connection port alone. The inherited listening port becomes 6100 as well, because
// the interface's rule asks the virtual connection port getter.
struct OwnConnectionPort : InterfacePorts {
    short getP2PConnectionPort() const override { return 6100; }
};

TEST(KALOConfigurationDatabase, PeerPortDefaultsFollowTheConnectionPortGetter)
{
    EXPECT_EQ(InterfacePorts().getP2PConnectionPort(), 5101);
    EXPECT_EQ(InterfacePorts().getP2PListeningPort(), 5101);
    EXPECT_EQ(OwnConnectionPort().getP2PListeningPort(), 6100);
}

TEST(KALOConfigurationDatabaseUniversal, ReliableMessagingSettingsAreCopiedIntoAHeldRecord)
{
    Database db(new KALOConfigurationDatabaseUniversal());
    // A null argument on an empty store creates no record.
    db->setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings>());
    EXPECT_EQ(db->getReliableMessagingSettings().get(), nullptr);

    NyxSharedPtr<KALOReliableMessagingSettings> given(new KALOReliableMessagingSettings());
    given->enable(0);
    given->sendTimeOut(11);
    given->uiRetriesTimeOut(12);
    given->logOutTimeOut(13);
    given->numberOfUIRetriesSuccess(14);
    given->enableCaseInsensitiveMatching(0);
    db->setReliableMessagingSettings(given);
    NyxSharedPtr<KALOReliableMessagingSettings> held = db->getReliableMessagingSettings();
    ASSERT_NE(held.get(), nullptr);
    EXPECT_NE(held.get(), given.get());
    EXPECT_EQ(held->enable(), 0);
    EXPECT_EQ(held->sendTimeOut(), 11u);
    EXPECT_EQ(held->uiRetriesTimeOut(), 12u);
    EXPECT_EQ(held->logOutTimeOut(), 13u);
    EXPECT_EQ(held->numberOfUIRetriesSuccess(), 14u);
    EXPECT_EQ(held->enableCaseInsensitiveMatching(), 0);
    // This value was not set above, so it is the default of a new record.
    EXPECT_EQ(held->numberRetries(), 1u);

    given->sendTimeOut(99);
    EXPECT_EQ(db->getReliableMessagingSettings()->sendTimeOut(), 11u);
    held->giveUpTimeOut(77);
    db->setReliableMessagingSettings(given); // copied into the same held record
    EXPECT_EQ(db->getReliableMessagingSettings().get(), held.get());
    // The second set overwrites the whole record in place: the 77 written through the held pointer
    // gives way to the 5 of the given one. A pointer obtained earlier therefore sees later
    // settings.
    EXPECT_EQ(held->giveUpTimeOut(), 5u);
    EXPECT_EQ(held->sendTimeOut(), 99u);
}

TEST(KALOConfigurationDatabaseUniversal, ListsAreReplacedAsAWhole)
{
    Database db = withDefaults();
    db->setBackupConnectionServerList({NyxString::make("only")});
    KALOServerList servers;
    db->getBackupConnectionServerList(servers);
    EXPECT_EQ(texts(servers), std::vector<std::string>{"only"});
    // The two default backups are gone, and the retry count, which no one has set, follows the new
    // length.
    EXPECT_EQ(db->getRetryCount(), 1);
    db->setFileSharingPorts({});
    EXPECT_TRUE(db->getFileSharingPorts().empty());
}

} // namespace
