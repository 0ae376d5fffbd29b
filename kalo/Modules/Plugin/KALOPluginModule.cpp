#include "kalo/Modules/Plugin/KALOPluginModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

#include <charconv>
#include <string>

using namespace kalo_modules;

namespace {

// Session messages name the plug-in and its type with fields of their own.
constexpr unsigned int s_sessionPluginIdField = 308;
constexpr unsigned int s_sessionPluginTypeField = 336;
constexpr unsigned int s_allBits = 0xFFFFFFFFu;

NyxSharedPtr<NyxString const> usernameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : nullptr;
}

NyxSharedPtr<NyxString const> idOf(NyxSharedPtr<KALOPluginInfo> const& plugin)
{
    return plugin ? NyxSharedPtr<NyxString const>(plugin->pluginId()) : nullptr;
}

}  // namespace

KALOPluginModule::KALOPluginModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

NyxSharedPtr<NyxString> KALOPluginModule::versionText(double version)
{
    char text[32];
    auto const [end, error] = std::to_chars(text, text + sizeof text, version, std::chars_format::general, 6);
    return NyxString::make(error == std::errc() ? std::string(text, end).c_str() : "0");
}

double KALOPluginModule::readVersion(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return 0;
    std::string const bytes(text->toUTF8()->data() ? text->toUTF8()->data() : "");
    std::size_t at = bytes.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string::npos)
        return 0;
    if (bytes[at] == '+')
        ++at;
    double version = 0;
    std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), version);
    return version;
}

void KALOPluginModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    switch (message->header.service) {
    case SVC_PLUGIN_SESSION_INITIATION: handleSessionInitiation(message); break;
    case SVC_APPLICATION_MESSAGE: handleApplicationMessage(message); break;
    case SVC_APPLICATION_PRESENCE: handleApplicationPresence(message); break;
    case SVC_BUDDY_INFO: handleBuddyInfo(message); break;
    default: break;
    }
}

void KALOPluginModule::sendPluginsPresence(Plugins const& plugins, int present)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_APPLICATION_PRESENCE);
    message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, static_cast<int>(KALO_FLD_PLUGIN_INFO));
    for (NyxSharedPtr<KALOPluginInfo> const& plugin : plugins) {
        if (!plugin)
            continue;
        message->appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, static_cast<int>(KALO_FLD_PLUGIN_INFO));
        appendText(*message, KALO_FLD_APP_ID, plugin->pluginId());
        appendText(*message, KALO_FLD_VERSION, versionText(plugin->version()));
        appendText(*message, KALO_FLD_LOCALE, plugin->locale());
        message->appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, static_cast<int>(KALO_FLD_PLUGIN_INFO));
    }
    message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, static_cast<int>(KALO_FLD_PLUGIN_INFO));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, present ? 1 : 0);
    owner->sendMessage(message);
}

void KALOPluginModule::sendPluginPresence(NyxSharedPtr<KALOPluginInfo> const& plugin, int present)
{
    sendPluginsPresence(Plugins{plugin}, present);
}

void KALOPluginModule::_sendSessionInitiationMessage(Identity const& from, Identity const& to,
                                                     NyxSharedPtr<KALOPluginInfo> const& plugin, Text const& cookie,
                                                     int actionType)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !plugin)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_PLUGIN_SESSION_INITIATION);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(from));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(to));
    appendText(*message, s_sessionPluginIdField, plugin->pluginId());
    message->appendFieldWithIntValue(s_sessionPluginTypeField, plugin->type());
    appendText(*message, KALO_FLD_VERSION, versionText(plugin->version()));
    appendText(*message, KALO_FLD_LOCALE, plugin->locale());
    appendText(*message, KALO_FLD_COOKIE, cookie);
    message->appendFieldWithIntValue(KALO_FLD_ACTION_TYPE, actionType);
    owner->sendMessage(message, from, to);
}

void KALOPluginModule::sendInvite(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Invite);
}
void KALOPluginModule::sendAccept(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Accept);
}
void KALOPluginModule::sendDecline(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Decline);
}
void KALOPluginModule::sendCancel(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Cancel);
}
void KALOPluginModule::sendClose(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Close);
}
void KALOPluginModule::sendLoaded(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Loaded);
}
void KALOPluginModule::sendUnloaded(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie)
{
    _sendSessionInitiationMessage(from, to, plugin, cookie, Unloaded);
}

void KALOPluginModule::sendHandshakeError(Identity from, Identity to, Text cookie, unsigned int errorCode)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_PLUGIN_SESSION_INITIATION, SVC_STATUS_ERR);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(from));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(to));
    appendText(*message, KALO_FLD_COOKIE, cookie);
    message->appendFieldWithIntValue(KALO_FLD_ERROR_CODE, errorCode);
    owner->sendMessage(message);
}

void KALOPluginModule::sendMessage(Identity from, Identity to, Text pluginId, Text cookie, Text text,
                                   unsigned int sequenceNumber)
{
    sendApplicationMessage(from, to, pluginId, cookie, text, &sequenceNumber);
}

void KALOPluginModule::sendMessage(Identity from, Identity to, Text pluginId, Text cookie, Text text)
{
    sendApplicationMessage(from, to, pluginId, cookie, text, nullptr);
}

void KALOPluginModule::sendApplicationMessage(Identity const& from, Identity const& to, Text const& pluginId,
                                              Text const& cookie, Text const& text, unsigned int const* sequenceNumber)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_APPLICATION_MESSAGE);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(from));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(to));
    appendText(*message, KALO_FLD_APP_ID, pluginId);
    appendText(*message, KALO_FLD_COOKIE, cookie);
    appendText(*message, KALO_FLD_MSG, text);
    if (sequenceNumber)
        message->appendFieldWithIntValue(KALO_FLD_SEQUENCE_NO, *sequenceNumber);
    owner->sendMessage(message, from, to);
}

bool KALOPluginModule::isForUs(Identity const& sender, Identity const& recipient) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && isIdentityValid(sender) && isIdentityValid(recipient) && owner->isMyProfile(recipient) &&
           !owner->isIgnored(sender, 0);
}

void KALOPluginModule::handleSessionInitiation(NyxSharedPtr<KALOMessage const> const& message) const
{
    Identity sender(new KALOIdentity);
    Identity recipient(new KALOIdentity);
    NyxSharedPtr<KALOPluginInfo> plugin(new KALOPluginInfo);
    Text cookie;
    int actionType = -1;
    unsigned int errorCode = s_allBits;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        Text value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_SENDER: sender->setUsername(value); break;
        case KALO_FLD_CLOUD_ID: sender->setCloud(value); break;
        case KALO_FLD_TARGET_USER: recipient->setUsername(value); break;
        case KALO_FLD_COOKIE: cookie = value; break;
        case KALO_FLD_ERROR_CODE: errorCode = static_cast<unsigned int>(StrToIntegerValue(value)); break;
        case KALO_FLD_ACTION_TYPE: actionType = StrToIntegerValue(value); break;
        case s_sessionPluginIdField: plugin->setPluginId(value); break;
        case s_sessionPluginTypeField: plugin->setType(StrToIntegerValue(value)); break;
        case KALO_FLD_VERSION: plugin->setVersion(readVersion(value)); break;
        case KALO_FLD_LOCALE: plugin->setLocale(value); break;
        default: break;
        }
    }
    if (!hasText(cookie) || !isForUs(sender, recipient))
        return;
    if (message->header.status == SVC_STATUS_NOTIFY)
        fireEvent([&](KALOPluginObserver& o) { o.onSessionInitiation(recipient, sender, plugin, cookie, actionType); });
    else
        fireEvent([&](KALOPluginObserver& o) { o.onHandshakeError(recipient, sender, cookie, errorCode); });
}

void KALOPluginModule::handleApplicationMessage(NyxSharedPtr<KALOMessage const> const& message) const
{
    Identity sender(new KALOIdentity);
    Identity recipient(new KALOIdentity);
    Text pluginId, cookie, text;
    unsigned int sequenceNumber = s_allBits;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        Text value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_SENDER: sender->setUsername(value); break;
        case KALO_FLD_CLOUD_ID: sender->setCloud(value); break;
        case KALO_FLD_TARGET_USER: recipient->setUsername(value); break;
        case KALO_FLD_APP_ID: pluginId = value; break;
        case KALO_FLD_COOKIE: cookie = value; break;
        case KALO_FLD_MSG: text = value; break;
        case KALO_FLD_SEQUENCE_NO: sequenceNumber = static_cast<unsigned int>(StrToIntegerValue(value)); break;
        default: break;
        }
    }
    if (!hasText(pluginId) || !hasText(cookie) || !hasText(text) || !isForUs(sender, recipient))
        return;
    fireEvent([&](KALOPluginObserver& o) {
        o.onApplicationMessage(recipient, sender, pluginId, cookie, text, sequenceNumber);
    });
}

KALOPluginModule::Plugins KALOPluginModule::extractPluginInfoFromMessage(NyxSharedPtr<KALOMessage const> const& message)
{
    Plugins plugins;
    if (!message)
        return plugins;
    KALOListsRead read;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        if (message->getFieldTypeAt(i) != KALO_FLD_START_OF_LIST || numberAt(*message, i) != KALO_FLD_PLUGIN_INFO)
            continue;
        NyxSharedPtr<KALOMessageList> list = message->getFieldList(i);
        if (!list->isValid() || !read.first(*list))
            continue;
        for (int r = 0; r < list->numRecords(); ++r) {
            NyxSharedPtr<KALOMessageRecord> record = list->getRecord(static_cast<unsigned int>(r));
            if (!record->isValid())
                continue;
            NyxSharedPtr<KALOPluginInfo> plugin(new KALOPluginInfo);
            for (int f = record->begin(); f < record->end(); ++f) {
                unsigned int const at = static_cast<unsigned int>(f);
                switch (message->getFieldTypeAt(at)) {
                case KALO_FLD_APP_ID: plugin->setPluginId(message->getFieldValueAt(at)); break;
                case KALO_FLD_LOCALE: plugin->setLocale(message->getFieldValueAt(at)); break;
                case KALO_FLD_VERSION: plugin->setVersion(readVersion(message->getFieldValueAt(at))); break;
                default: break;
                }
            }
            plugins.push_back(plugin);
        }
    }
    return plugins;
}

void KALOPluginModule::handleApplicationPresence(NyxSharedPtr<KALOMessage const> const& message) const
{
    Identity buddy(new KALOIdentity);
    int flag = -1;
    unsigned int errorCode = s_allBits;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_FLAG: flag = numberAt(*message, i); break;
        case KALO_FLD_ERROR_CODE: errorCode = static_cast<unsigned int>(numberAt(*message, i)); break;
        case KALO_FLD_BUDDY: buddy->setUsername(message->getFieldValueAt(i)); break;
        default: break;
        }
    }
    int const present = flag == 1 ? 1 : 0;
    bool const fromBuddy = message->header.status == SVC_STATUS_NOTIFY;
    for (NyxSharedPtr<KALOPluginInfo> const& plugin : extractPluginInfoFromMessage(message)) {
        if (fromBuddy)
            fireEvent([&](KALOPluginObserver& o) { o.onPluginPresence(buddy, plugin, present); });
        else
            fireEvent([&](KALOPluginObserver& o) { o.onPluginPresenceResult(plugin, present, errorCode); });
    }
}

// Each plug-in record belongs to the buddy named before it; the record runs until the next one
// begins, and only records with an id are reported.
void KALOPluginModule::handleBuddyInfo(NyxSharedPtr<KALOMessage const> const& message) const
{
    Identity buddy(new KALOIdentity);
    Identity recordBuddy;
    NyxSharedPtr<KALOPluginInfo> plugin;
    auto reportPending = [&] {
        if (plugin && recordBuddy && hasText(idOf(plugin)))
            fireEvent([&](KALOPluginObserver& o) { o.onPluginPresence(recordBuddy, plugin, 1); });
    };
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_BUDDY) {
            buddy->setUsername(message->getFieldValueAt(i));
        } else if (key == KALO_FLD_CLOUD_ID) {
            buddy->setCloud(message->getFieldValueAt(i));
        } else if (key == KALO_FLD_START_OF_RECORD && numberAt(*message, i) == KALO_FLD_PLUGIN_INFO) {
            reportPending();
            plugin = NyxSharedPtr<KALOPluginInfo>(new KALOPluginInfo);
            recordBuddy = KALOIdentity::make(usernameOf(buddy), buddy->cloud());
        } else if (plugin && key == KALO_FLD_APP_ID) {
            plugin->setPluginId(message->getFieldValueAt(i));
        } else if (plugin && key == KALO_FLD_LOCALE) {
            plugin->setLocale(message->getFieldValueAt(i));
        } else if (plugin && key == KALO_FLD_VERSION) {
            plugin->setVersion(readVersion(message->getFieldValueAt(i)));
        }
    }
    reportPending();
}
