#pragma once
// Tells when a buddy starts or stops playing one of the service's web games. The service relays
// the buddy's game text in a message of application "GAME"; the module keeps one record per game
// for its life, fetches the game's data text and then its image from the games host the first time
// the game is seen, and passes each announcement on once the fetching is over. Announcements of
// ignored users are dropped; an image is fetched only from the games host and kept only when its
// bytes are a PNG, JPEG or GIF image.

#include "kalo/Modules/PlayBeacon/KALOGameData.h"
#include "kalo/Modules/PlayBeacon/KALOHTTPListener.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class KALOPlayBeaconObserver : public virtual NyxObject {
public:
    virtual void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOGameData> data,
                                         KALOGameData::GameStatus status) = 0;
};

class KALOPlayBeaconModule : public virtual KALOModuleWithObserver<KALOPlayBeaconObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.games";
    static constexpr char const* s_clientVersion = "7.5.0.0";
    // Games kept at most: beyond them a new game is passed on without a record or a fetch.
    static constexpr std::size_t s_maxGames = 1024;
    // Downloads running at once at most: beyond them a new game is passed on without a fetch.
    static constexpr std::size_t s_maxDownloads = 16;
    // The longest bodies taken; a longer one fails its download.
    static constexpr std::uint32_t s_maxDataText = 64 * 1024;
    static constexpr std::uint32_t s_maxImage = 1024 * 1024;

    KALOPlayBeaconModule();
    ~KALOPlayBeaconModule() override;

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // Checks the own game text as an announcement would be read (an unrecognised one is logged);
    // the service carries no own game status, so nothing is sent.
    void sendGameStatus(NyxSharedPtr<NyxString const> const& gameText) const;

    // The record kept for the game id, or null.
    NyxSharedPtr<KALOGameDataInternal> game(NyxSharedPtr<NyxString const> const& gameId) const;
    std::size_t runningDownloads() const { return m_downloads.size(); }

    // The end of a download, reported by its listener.
    void onHttpRequestComplete(std::uint32_t requestId, std::uint32_t code, NyxSharedPtr<NyxBuffer<unsigned char>> data);
    void onHttpRequestFailure(std::uint32_t requestId, std::uint32_t reason);

private:
    using Download = std::pair<NyxSharedPtr<KALOHTTPListener>, NyxSharedPtr<NyxString>>;

    void handleUserSendMessage(NyxSharedPtr<KALOMessage> const& message);
    void receiveGameNotification(NyxSharedPtr<KALOIdentity> const& sender, NyxSharedPtr<NyxString> const& gameText);
    void notifyClient(NyxSharedPtr<KALOGameDataInternal> const& record) const;
    void notify(NyxSharedPtr<KALOIdentity> const& user, NyxSharedPtr<KALOGameData> const& record,
                KALOGameData::GameStatus status) const;
    bool startDataDownload(NyxSharedPtr<KALOGameDataInternal> const& record);
    bool startImageDownload(NyxSharedPtr<KALOGameDataInternal> const& record);
    bool startDownload(NyxSharedPtr<KALOGameDataInternal> const& record, NyxSharedPtr<NyxString const> const& url,
                       KALOGameDataInternal::State state, std::uint32_t limit, char const* failure);
    // The record of a download that ended, its entry gone; null (and a warning) when either is gone.
    NyxSharedPtr<KALOGameDataInternal> endDownload(std::uint32_t requestId);
    // The games host as configured ("host" or "host:port").
    std::string gamesHost() const;
    bool isOnGamesHost(NyxSharedPtr<NyxString const> const& url) const;
    NyxSharedPtr<NyxString> dataTextURL(NyxSharedPtr<NyxString const> const& gameId) const;

    std::map<NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOGameDataInternal>, NyxString::less> m_games;
    std::map<std::uint32_t, Download> m_downloads;
};
