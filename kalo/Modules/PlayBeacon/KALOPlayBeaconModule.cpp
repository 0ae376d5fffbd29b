#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"

#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPURL.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <strings.h>

using namespace kalo_modules;

namespace {

// The text as one path segment: every byte of its UTF-8 form but the unreserved ones as %XX.
std::string pathSegment(NyxSharedPtr<NyxString const> const& text)
{
    static constexpr char s_hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char const c : UTF8Text(text)) {
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += s_hex[c >> 4];
            out += s_hex[c & 15];
        }
    }
    return out;
}

NyxSharedPtr<NyxString> text(char const* utf8) { return NyxString::make(utf8); }

// Whether the bytes begin as a PNG, JPEG or GIF image does.
bool isImage(NyxSharedPtr<NyxBuffer<unsigned char>> const& data)
{
    static std::string_view const signatures[] = {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "GIF87a", "GIF89a"};
    if (!data)
        return false;
    std::string_view const bytes(reinterpret_cast<char const*>(data->data()), data->length());
    return std::any_of(std::begin(signatures), std::end(signatures),
                       [&](std::string_view signature) { return bytes.substr(0, signature.size()) == signature; });
}

}  // namespace

KALOPlayBeaconModule::KALOPlayBeaconModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

// The downloads go first: their listeners then drop whatever still arrives.
KALOPlayBeaconModule::~KALOPlayBeaconModule()
{
    m_downloads.clear();
    m_games.clear();
}

void KALOPlayBeaconModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.service != SVC_USER_SEND_MESG)
        return;
    std::uint32_t const status = static_cast<std::uint32_t>(message->header.status);
    if (status == 0 || status == 1)
        handleUserSendMessage(message);
}

NyxSharedPtr<KALOGameDataInternal> KALOPlayBeaconModule::game(NyxSharedPtr<NyxString const> const& gameId) const
{
    auto const found = m_games.find(gameId);
    return found == m_games.end() ? NyxSharedPtr<KALOGameDataInternal>() : found->second;
}

void KALOPlayBeaconModule::handleUserSendMessage(NyxSharedPtr<KALOMessage> const& message)
{
    if (!isObserved() || message->header.status != SVC_STATUS_NOTIFY)
        return;
    LastValues const in(*message);
    NyxSharedPtr<KALOIdentity> sender = in.identity(KALO_FLD_SENDER);
    NyxSharedPtr<NyxString> appName = in.text(KALO_FLD_APPNAME);
    if (!(hasText(in.text(KALO_FLD_SENDER)) || hasText(in.text(KALO_FLD_TARGET_USER))) || !appName ||
        UTF8Text(appName) != "GAME")
        return;
    // An ignored user is not heard, nor can it make this client fetch anything.
    if (NyxSharedPtr<KALOService> const owner = service(); owner && owner->isIgnored(sender, 0))
        return;
    receiveGameNotification(sender, in.textOrEmpty(KALO_FLD_MSG));
}

void KALOPlayBeaconModule::sendGameStatus(NyxSharedPtr<NyxString const> const& gameText) const
{
    KALOGameData::GameStatus status = KALOGameData::Playing;
    NyxSharedPtr<NyxString> id, number, column5, column6;
    KALOGameDataInternal::parseGameString(gameText, status, id, number, column5, column6, logger());
}

void KALOPlayBeaconModule::receiveGameNotification(NyxSharedPtr<KALOIdentity> const& sender,
                                                   NyxSharedPtr<NyxString> const& gameText)
{
    KALOGameData::GameStatus status = KALOGameData::Playing;
    NyxSharedPtr<KALOGameDataInternal> record(new KALOGameDataInternal);
    if (!KALOGameDataInternal::parseGameString(gameText, status, record->gameId, record->gameNumber, record->column5,
                                               record->column6, logger()))
        return;
    if (NyxSharedPtr<KALOGameDataInternal> known = game(record->gameId)) {
        switch (known->state) {
        case KALOGameDataInternal::Ready: notify(sender, known, status); break;
        case KALOGameDataInternal::DataDownload:
        case KALOGameDataInternal::ImageDownload: known->pendingCalls.emplace_back(sender, status); break;
        default:
            logger()->warn(text("KALOGameDataList::OnServerNotification: Wrong game state ") + NyxString::make(known->state) +
                           text(" for game ") + known->gameId);
        }
        return;
    }
    record->gameText = gameText;
    // Past the bounds a game is passed on as announced, with nothing kept and nothing fetched.
    if (m_games.size() >= s_maxGames || m_downloads.size() >= s_maxDownloads) {
        logger()->warn(text("KALOGameDataList::OnServerNotification: too many games, not fetching game ") + record->gameId);
        notify(sender, record, status);
        return;
    }
    record->pendingCalls.emplace_back(sender, status);
    m_games[record->gameId] = record;
    if (!startDataDownload(record)) {
        record->state = KALOGameDataInternal::Ready;
        notifyClient(record);
    }
}

void KALOPlayBeaconModule::notify(NyxSharedPtr<KALOIdentity> const& user, NyxSharedPtr<KALOGameData> const& record,
                                  KALOGameData::GameStatus status) const
{
    fireEvent([&](KALOPlayBeaconObserver& o) { o.onUserGameStatusChanged(user, record, status); });
}

void KALOPlayBeaconModule::notifyClient(NyxSharedPtr<KALOGameDataInternal> const& record) const
{
    auto calls = std::move(record->pendingCalls);
    record->pendingCalls.clear();
    for (auto const& [user, status] : calls)
        notify(user, record, status);
}

std::string KALOPlayBeaconModule::gamesHost() const
{
    NyxSharedPtr<KALOService> owner = service();
    NyxSharedPtr<KALOConfigurationDatabase> configuration = owner ? owner->configuration() : nullptr;
    return configuration ? UTF8Text(configuration->getGamesServer()) : std::string();
}

bool KALOPlayBeaconModule::isOnGamesHost(NyxSharedPtr<NyxString const> const& address) const
{
    std::string const host = gamesHost();
    NyxSharedPtr<OrvHTTPURL> const url(new OrvHTTPURL);
    NyxError error;
    url->parse(address ? address : text(""), error);
    if (error != NyxError() || host.empty())
        return false;
    std::string const scheme = UTF8Text(url->scheme());
    bool const secure = strcasecmp(scheme.c_str(), "https") == 0;
    if (!secure && strcasecmp(scheme.c_str(), "http") != 0)
        return false;
    // The configured host names its port when it is not the scheme's own.
    std::string const name = UTF8Text(url->host());
    int const port = url->port();
    bool const ownPort = port == -1 || port == (secure ? 443 : 80);
    return strcasecmp((name + ":" + std::to_string(port)).c_str(), host.c_str()) == 0 ||
           (ownPort && strcasecmp(name.c_str(), host.c_str()) == 0);
}

NyxSharedPtr<NyxString> KALOPlayBeaconModule::dataTextURL(NyxSharedPtr<NyxString const> const& gameId) const
{
    std::string const host = gamesHost();
    return NyxString::make(("http://" + host + "/parlanegames/" + pathSegment(gameId) + ".txt?.prln_ver=" +
                            s_clientVersion).c_str());
}

bool KALOPlayBeaconModule::startDataDownload(NyxSharedPtr<KALOGameDataInternal> const& record)
{
    return startDownload(record, dataTextURL(record->gameId), KALOGameDataInternal::DataDownload, s_maxDataText,
                         "KALOGameDataList::StartDataDownload failed: ");
}

bool KALOPlayBeaconModule::startImageDownload(NyxSharedPtr<KALOGameDataInternal> const& record)
{
    // The data text names the image; only the games host is asked for it.
    if (!isOnGamesHost(record->imageURL)) {
        logger()->warn(text("KALOGameDataList::StartImageDownload: not on the games host: ") + record->imageURL);
        return false;
    }
    return startDownload(record, record->imageURL, KALOGameDataInternal::ImageDownload, s_maxImage,
                         "KALOGameDataList::StartImageDownload failed: ");
}

bool KALOPlayBeaconModule::startDownload(NyxSharedPtr<KALOGameDataInternal> const& record,
                                         NyxSharedPtr<NyxString const> const& url, KALOGameDataInternal::State state,
                                         std::uint32_t limit, char const* failure)
{
    NyxSharedPtr<KALOHTTPListener> listener(new KALOHTTPListener(NyxWeakPtr<KALOPlayBeaconModule>(this), limit));
    NyxError error;
    std::uint32_t const id = OrvHTTPClient::executeSingleRequest(url, nullptr, listener, error);
    if (error != NyxError() || id == 0) {
        if (error == NyxError())
            error = NyxError(NyxCommonErrors::FND_commonUnknownError);
        logger()->info(text(failure) + NyxString::make(error));
        return false;
    }
    listener->setRequestId(id);
    record->state = state;
    m_downloads[id] = Download(listener, record->gameId);
    return true;
}

NyxSharedPtr<KALOGameDataInternal> KALOPlayBeaconModule::endDownload(std::uint32_t requestId)
{
    auto const download = m_downloads.find(requestId);
    if (download == m_downloads.end()) {
        logger()->warn(text("KALOGameDataList::OnHttpRequestComplete: Couldn't locate download ID ") +
                       NyxString::make(requestId));
        return {};
    }
    NyxSharedPtr<NyxString> gameId = download->second.second;
    m_downloads.erase(download);
    NyxSharedPtr<KALOGameDataInternal> record = game(gameId);
    if (!record)
        logger()->warn(text("KALOGameDataList::OnHttpRequestComplete: Couldn't locate game data for game ") + gameId);
    return record;
}

void KALOPlayBeaconModule::onHttpRequestComplete(std::uint32_t requestId, std::uint32_t,
                                                 NyxSharedPtr<NyxBuffer<unsigned char>> data)
{
    NyxSharedPtr<KALOGameDataInternal> record = endDownload(requestId);
    if (!record)
        return;
    if (record->state == KALOGameDataInternal::DataDownload) {
        std::string bytes = data ? std::string(reinterpret_cast<char const*>(data->data()), data->length()) : std::string();
        bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
        if (!record->parseServerGameData(NyxString::make(bytes.c_str(), static_cast<unsigned int>(bytes.size())),
                                         logger())) {
            // Fetched afresh at the game's next announcement; the calls waiting now are dropped.
            m_games.erase(record->gameId);
            return;
        }
        if (startImageDownload(record))
            return;
    } else if (record->state == KALOGameDataInternal::ImageDownload) {
        if (isImage(data))
            record->image = data;
        else
            logger()->warn(text("KALOGameDataList::OnHttpRequestComplete: not an image for game ") + record->gameId);
    } else {
        logger()->warn(text("KALOGameDataList::OnServerNotification: Wrong game state ") + NyxString::make(record->state) +
                       text(" for game ") + record->gameId);
        return;
    }
    record->state = KALOGameDataInternal::Ready;
    notifyClient(record);
}

void KALOPlayBeaconModule::onHttpRequestFailure(std::uint32_t requestId, std::uint32_t)
{
    NyxSharedPtr<KALOGameDataInternal> record = endDownload(requestId);
    if (!record)
        return;
    record->state = KALOGameDataInternal::Ready;
    notifyClient(record);
}
