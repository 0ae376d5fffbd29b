#include "kalo/Configuration/KALOConfigurationDatabaseXML.h"

#include "kalo/Util/KALOStringConversions.h"
#include "kalo/XML/NyxXMLDocument.h"

#include <cstdint>
#include <vector>

namespace {

using DB = KALOConfigurationDatabase;
using XMLDB = KALOConfigurationDatabaseXML;
using Node = NyxSharedPtr<NyxXMLNode>;
using Text = NyxSharedPtr<NyxString>;

NyxSharedPtr<NyxString const> str(char const* utf8)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(utf8));
}

// ---- reading: the rules of the document's texts ----

// The elements of that name among the root's children, in document order.
std::vector<Node> childrenNamed(NyxXMLNode const& root, char const* name)
{
    NyxSharedPtr<NyxString const> wanted = str(name);
    std::vector<Node> found;
    for (Node child = root.findFirstChildWithName(wanted); child.get(); child = root.findNextChildWithName(child, wanted))
        found.push_back(child);
    return found;
}

// The text of the first element of that name; null when there is none.
Text textOf(NyxXMLNode const& root, char const* name)
{
    Node element = root.findFirstChildWithName(str(name));
    return element.get() ? element->getValue() : Text();
}

bool hasText(Text const& text)
{
    return text.get() && !text->isEmpty();
}

int number(Text const& text)
{
    return StrToIntegerValue(text);
}

// Ports are kept as signed 16-bit values: a larger number keeps its low 16 bits.
short low16(int value)
{
    return static_cast<short>(static_cast<std::uint16_t>(value));
}

// "true" in any letter case is on; any other text is off.
int flag(Text const& text)
{
    return text->compareNoCase(*str("true")) == 0 ? 1 : 0;
}

// ---- writing ----

void appendElement(Node const& root, Node const& element)
{
    root->appendChild(element);
}

void appendNumber(Node const& root, char const* name, int value)
{
    appendElement(root, Node(new NyxXMLNode(name, value)));
}

void appendText(Node const& root, char const* name, Text const& value)
{
    appendElement(root, Node(new NyxXMLNode(name, NyxSharedPtr<NyxString const>(value))));
}

void appendFlag(Node const& root, char const* name, int on)
{
    appendElement(root, Node(new NyxXMLNode(name, str(on ? "true" : "false"))));
}

} // namespace

// The settings of the document, one row per element name in the order they are written and read.
// Each row knows how its value is written (null: never) and read.
struct KALOConfigurationDocument {
    struct Setting {
        char const* name;
        void (*write)(DB const& database, Node const& root, char const* name);
        void (*read)(XMLDB& database, NyxXMLNode const& root, char const* name);
    };

    enum Written { Always, WhenNotEmpty };

    // -- single values --

    template <auto Get, Written when>
    static void writeText(DB const& db, Node const& root, char const* name)
    {
        Text value = (db.*Get)();
        if (when == Always || !value->isEmpty())
            appendText(root, name, value);
    }

    // Applied when the text is not empty.
    template <auto Set>
    static void readText(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Text value = textOf(root, name); hasText(value))
            (db.*Set)(value);
    }

    template <auto Get>
    static void writeNumber(DB const& db, Node const& root, char const* name)
    {
        appendNumber(root, name, (db.*Get)());
    }

    template <auto Get>
    static void writePort(DB const& db, Node const& root, char const* name)
    {
        if (short port = (db.*Get)())
            appendNumber(root, name, port);
    }

    // A port is applied when it is not 0.
    template <auto Set>
    static void readPort(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (int value = number(textOf(root, name)))
            (db.*Set)(low16(value));
    }

    template <auto Get>
    static void writeFlag(DB const& db, Node const& root, char const* name)
    {
        appendFlag(root, name, (db.*Get)());
    }

    template <auto Set>
    static void readFlag(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Text value = textOf(root, name); hasText(value))
            (db.*Set)(flag(value));
    }

    static void readColoResponseTimeout(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (int value = number(textOf(root, name)))
            db.setColoResponseTimeout(value);
    }

    static void readUseSystemProxySettings(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Text value = textOf(root, name); hasText(value))
            db.m_useSystemProxySettings = flag(value);
    }

    // The count as configured, so that 0 ("one retry per backup server") stays 0.
    static void writeRetryCount(DB const& db, Node const& root, char const* name)
    {
        appendNumber(root, name, static_cast<int>(db.getConfiguredRetryCount()));
    }

    // Applied whatever it holds, also 0 and text without digits.
    static void readRetryCount(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Node element = root.findFirstChildWithName(str(name)); element.get())
            db.setRetryCount(static_cast<unsigned int>(number(element->getValue())));
    }

    static void writeConnectionMode(DB const& db, Node const& root, char const* name)
    {
        ConnectionMode mode = db.getConnectionMode();
        Node element(new NyxXMLNode(name));
        element->setValue(str(mode == ConnectionModeFirewall     ? "firewall"
                              : mode == ConnectionModeUseProxies ? "useproxies"
                                                                 : "raw"));
        appendElement(root, element);
    }

    static void readConnectionMode(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        Text value = textOf(root, name);
        if (!hasText(value))
            return;
        Text word = NyxString::make(NyxSharedPtr<NyxString const>(value)); // the element's value is shared
        word->toLowercase();
        db.setConnectionMode(word->compare(*str("firewall")) == 0     ? ConnectionModeFirewall
                             : word->compare(*str("useproxies")) == 0 ? ConnectionModeUseProxies
                                                                      : ConnectionModeDirect);
    }

    // Read even when empty.
    static void readReliableMessagingLoggerName(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Text value = textOf(root, name); value.get())
            db.setReliableMessagingLoggerName(value);
    }

    // -- lists: a list read from the document replaces the stored one when it has an entry --

    template <auto List>
    static void writeColos(DB const& db, Node const& root, char const* name)
    {
        KALOColoList colos;
        (db.*List)(colos);
        XMLDB::addColoNodes(root, name, colos);
    }

    // Entries without a host are skipped; the port is the "port" attribute (80 when absent).
    template <auto List>
    static void readColos(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        KALOColoList colos;
        for (Node const& element : childrenNamed(root, name)) {
            if (Text host = element->getValue(); hasText(host))
                colos.emplace_back(NyxString::make(NyxSharedPtr<NyxString const>(host)),
                                   low16(element->getIntAttributeValue(str("port"), 80)));
        }
        if (!colos.empty())
            db.*List = colos;
    }

    static void writeBackupServers(DB const& db, Node const& root, char const* name)
    {
        KALOServerList servers;
        db.getBackupConnectionServerList(servers);
        for (Text const& server : servers) {
            if (server.get())
                appendText(root, name, server);
        }
    }

    static void readBackupServers(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        KALOServerList servers;
        for (Node const& element : childrenNamed(root, name)) {
            if (Text host = element->getValue(); hasText(host))
                servers.push_back(NyxString::make(NyxSharedPtr<NyxString const>(host)));
        }
        if (!servers.empty())
            db.setBackupConnectionServerList(servers);
    }

    template <auto Get>
    static void writePorts(DB const& db, Node const& root, char const* name)
    {
        KALOPortList ports;
        if constexpr (requires { (db.*Get)(ports); })
            (db.*Get)(ports);
        else
            ports = (db.*Get)();
        for (short port : ports) {
            if (port)
                appendNumber(root, name, port);
        }
    }

    template <auto Set>
    static void readPorts(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        KALOPortList ports;
        for (Node const& element : childrenNamed(root, name)) {
            if (int value = number(element->getValue()))
                ports.push_back(low16(value));
        }
        if (!ports.empty())
            (db.*Set)(ports);
    }

    // -- groups --

    // "login-info" and then "version-info", both children of the root.
    static void writeLoginInfo(DB const& db, Node const& root, char const* name)
    {
        NyxSharedPtr<KALOUserLogin2Info> login = db.getLoginInfo();
        if (!login.get())
            return;
        Node info(new NyxXMLNode(name));
        for (auto [element, value] : {std::pair{"country-code", login->countryCode()},
                                      std::pair{"cobrand-code", login->cobrandCode()},
                                      std::pair{"cpu-info", login->cpuInfo()}}) {
            if (!value->isEmpty())
                appendText(info, element, value);
        }
        appendElement(root, info);

        NyxSharedPtr<KALOVersionInfo const> version = login->versionInfo();
        if (!version.get())
            return;
        Node versionInfo(new NyxXMLNode("version-info"));
        appendText(versionInfo, "prefix", version->prefix());
        appendNumber(versionInfo, "version-number", version->versionNumber());
        appendNumber(versionInfo, "major-rev", version->majorRev());
        appendNumber(versionInfo, "minor-rev", version->minorRev());
        appendNumber(versionInfo, "non-release-rev", version->nonReleaseRev());
        appendNumber(versionInfo, "build-number", static_cast<int>(version->buildNumber()));
        appendElement(root, versionInfo);
    }

    // The database's login record, made and installed when it has none.
    static NyxSharedPtr<KALOUserLogin2Info> loginRecord(XMLDB& db)
    {
        NyxSharedPtr<KALOUserLogin2Info> login = db.getLoginInfo();
        if (!login.get()) {
            login.reset(new KALOUserLogin2Info());
            db.setLoginInfo(login);
        }
        return login;
    }

    // "version-info" first: a new version record, starting from its defaults, replaces the
    // login record's. Then the login facts.
    static void readLoginInfo(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        if (Node group = root.findFirstChildWithName(str("version-info")); group.get()) {
            NyxSharedPtr<KALOVersionInfo> version(new KALOVersionInfo());
            if (Text prefix = textOf(*group, "prefix"); hasText(prefix))
                version->setPrefix(prefix);
            struct {
                char const* element;
                void (KALOVersionInfo::*set)(std::uint16_t);
            } const numbers[] = {{"version-number", &KALOVersionInfo::setVersionNumber},
                                 {"major-rev", &KALOVersionInfo::setMajorRev},
                                 {"minor-rev", &KALOVersionInfo::setMinorRev},
                                 {"non-release-rev", &KALOVersionInfo::setNonReleaseRev}};
            for (auto const& n : numbers) {
                if (Text value = textOf(*group, n.element); hasText(value))
                    ((*version).*n.set)(static_cast<std::uint16_t>(number(value)));
            }
            if (Text value = textOf(*group, "build-number"); hasText(value))
                version->setBuildNumber(static_cast<std::uint32_t>(number(value)));
            loginRecord(db)->setVersionInfo(version);
        }
        if (Node group = root.findFirstChildWithName(str(name)); group.get()) {
            NyxSharedPtr<KALOUserLogin2Info> login = loginRecord(db);
            if (Text value = textOf(*group, "country-code"); hasText(value))
                login->setCountryCode(value);
            if (Text value = textOf(*group, "cobrand-code"); hasText(value))
                login->setCobrandCode(value);
            if (Text value = textOf(*group, "cpu-info"); hasText(value))
                login->setCPUInfo(value);
        }
    }

    // A complete record, starting from its defaults, goes to setReliableMessagingSettings.
    static void readReliableMessaging(XMLDB& db, NyxXMLNode const& root, char const* name)
    {
        Node group = root.findFirstChildWithName(str(name));
        if (!group.get())
            return;
        using RMS = KALOReliableMessagingSettings;
        enum Rule { Flag, Count };
        struct {
            char const* element;
            Rule rule;
            void (*set)(RMS&, unsigned int);
        } const fields[] = {
            {"enable", Flag, [](RMS& s, unsigned int v) { s.enable(int(v)); }},
            {"resend-timeout", Count, [](RMS& s, unsigned int v) { s.sendTimeOut(v); }},
            {"giveup-timeout", Count, [](RMS& s, unsigned int v) { s.giveUpTimeOut(v); }},
            {"logout-timeout", Count, [](RMS& s, unsigned int v) { s.logOutTimeOut(v); }},
            {"max-retries", Count, [](RMS& s, unsigned int v) { s.numberRetries(v); }},
            {"min-receive-queue-size", Count, [](RMS& s, unsigned int v) { s.minSizeReceiveQueue(v); }},
            {"max-receive-queue-size", Count, [](RMS& s, unsigned int v) { s.maxSizeReceiveQueue(v); }},
            {"show-ui-retries", Flag, [](RMS& s, unsigned int v) { s.showUIRetries(int(v)); }},
            {"show-ui-give-up", Flag, [](RMS& s, unsigned int v) { s.showUIGiveUp(int(v)); }},
            {"show-ui-out-of-range", Flag, [](RMS& s, unsigned int v) { s.showUIOutOfRange(int(v)); }},
            {"enable-adding-resend-field", Flag, [](RMS& s, unsigned int v) { s.enableAddResendField(int(v)); }},
            {"enable-minimize-too-many-retries-warning", Flag,
             [](RMS& s, unsigned int v) { s.enableMinimizeTooManyRetriesWarning(int(v)); }},
            {"number-of-ui-retries-failure", Count, [](RMS& s, unsigned int v) { s.numberOfUIRetriesFailure(v); }},
            {"number-of-ui-retries-success", Count, [](RMS& s, unsigned int v) { s.numberOfUIRetriesSuccess(v); }},
            {"enable-case-insensitive-matching", Flag,
             [](RMS& s, unsigned int v) { s.enableCaseInsensitiveMatching(int(v)); }},
        };
        NyxSharedPtr<RMS> settings(new RMS());
        for (auto const& field : fields) {
            Text value = textOf(*group, field.element);
            if (!hasText(value))
                continue;
            int n = number(value);
            if (field.rule == Count && n > 0)
                field.set(*settings, static_cast<unsigned int>(n));
            else if (field.rule == Flag)
                field.set(*settings, switchValue(value, n));
        }
        db.setReliableMessagingSettings(settings);
    }

    // A reliable-messaging switch: a number (0 off, any other on), or the words "true" and "false".
    static unsigned int switchValue(Text const& text, int number)
    {
        if (flag(text))
            return 1;
        return number != 0 ? 1 : 0;
    }

    static std::vector<Setting> const& settings()
    {
        static std::vector<Setting> const rows = {
            {"colo-response-timeout", writeNumber<&DB::getColoResponseTimeout>, readColoResponseTimeout},
            {"colo", writeColos<&DB::getColoList>, readColos<&XMLDB::m_coloList>},
            {"backup-colo", writeColos<&DB::getBackupColoList>, readColos<&XMLDB::m_backupColoList>},
            {"http-colo", writeColos<&DB::getHttpColoList>, readColos<&XMLDB::m_httpColoList>},
            {"backup-http-colo", writeColos<&DB::getBackupHttpColoList>, readColos<&XMLDB::m_backupHttpColoList>},
            {"default-connection-server", writeText<&DB::getConnectionServer, Always>,
             readText<&DB::setConnectionServer>},
            {"connection-server", writeBackupServers, readBackupServers},
            {"default-connection-port", writePort<&DB::getConnectionServerPort>, readPort<&DB::setConnectionServerPort>},
            {"connection-port", writePorts<&DB::getCSPortList>, readPorts<&DB::setCSPortList>},
            {"p2p-connection-port", writePort<&DB::getP2PConnectionPort>, readPort<&XMLDB::setP2PConnectionPort>},
            {"p2p-listening-port", writePort<&DB::getP2PListeningPort>, readPort<&XMLDB::setP2PListeningPort>},
            {"http-connection-server", writeText<&DB::getHttpConnectionServer, WhenNotEmpty>,
             readText<&DB::setHttpConnectionServer>},
            {"http-connection-server-port", writePort<&DB::getHttpConnectionServerPort>,
             readPort<&DB::setHttpConnectionServerPort>},
            {"http-connection-server-path", writeText<&DB::getHttpConnectionServerPath, WhenNotEmpty>,
             readText<&DB::setHttpConnectionServerPath>},
            {"use-system-proxy-settings", writeFlag<&DB::useSystemProxySettings>, readUseSystemProxySettings},
            {"http-proxy-server", writeText<&DB::getHttpProxyServer, WhenNotEmpty>, readText<&DB::setHttpProxyServer>},
            {"http-proxy-port", writePort<&DB::getHttpProxyPort>, readPort<&DB::setHttpProxyPort>},
            {"http-proxy-user-name", writeText<&DB::getHttpProxyUserName, WhenNotEmpty>,
             readText<&DB::setHttpProxyUserName>},
            {"http-proxy-password", nullptr, readText<&DB::setHttpProxyPassword>},
            {"http-proxy-enabled", writeFlag<&DB::getHttpProxyEnabled>, readFlag<&DB::setHttpProxyEnabled>},
            {"socks-proxy-server", writeText<&DB::getSocksProxyServer, WhenNotEmpty>,
             readText<&DB::setSocksProxyServer>},
            {"socks-proxy-port", writePort<&DB::getSocksProxyPort>, readPort<&DB::setSocksProxyPort>},
            {"socks-proxy-user-name", writeText<&DB::getSocksProxyUserName, WhenNotEmpty>,
             readText<&DB::setSocksProxyUserName>},
            {"socks-proxy-password", nullptr, readText<&DB::setSocksProxyPassword>},
            {"socks-proxy-enabled", writeFlag<&DB::getSocksProxyEnabled>, readFlag<&DB::setSocksProxyEnabled>},
            {"retry-count", writeRetryCount, readRetryCount},
            {"webcam-server", writeText<&DB::getWebcamServer, WhenNotEmpty>, readText<&DB::setWebcamServer>},
            {"file-sharing-port", writePorts<&DB::getFileSharingPorts>, readPorts<&DB::setFileSharingPorts>},
            {"connection-mode", writeConnectionMode, readConnectionMode},
            {"file-sharing-relay-server", writeText<&DB::getFileSharingRelayServer, WhenNotEmpty>,
             readText<&DB::setFileSharingRelayServer>},
            {"friend-icon-server", writeText<&DB::getFriendIconServer, WhenNotEmpty>,
             readText<&DB::setFriendIconServer>},
            {"friend-icon-server-path", writeText<&DB::getFriendIconServerPath, WhenNotEmpty>,
             readText<&DB::setFriendIconServerPath>},
            {"friend-icon-port", writePort<&DB::getFriendIconPort>, readPort<&DB::setFriendIconPort>},
            {"games-server", writeText<&DB::getGamesServer, WhenNotEmpty>, readText<&DB::setGamesServer>},
            {"login-info", writeLoginInfo, readLoginInfo},
            {"reliablemessaging-logger-name", nullptr, readReliableMessagingLoggerName},
            {"reliablemessaging-settings", nullptr, readReliableMessaging},
        };
        return rows;
    }
};

KALOConfigurationDatabaseXML::KALOConfigurationDatabaseXML()
{
    setHardCodedDefaults();
}

KALOConfigurationDatabaseXML::~KALOConfigurationDatabaseXML() = default;

bool KALOConfigurationDatabaseXML::loadXML(NyxSharedPtr<NyxString const> const& text)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument());
    if (!document->loadXML(text, 1, 0))
        return false;
    return loadXMLFromNode(document);
}

bool KALOConfigurationDatabaseXML::loadXMLFromNode(NyxSharedPtr<NyxXMLNode const> const& root)
{
    if (!root.get())
        return false;
    for (auto const& setting : KALOConfigurationDocument::settings())
        setting.read(*this, *root, setting.name);
    return true;
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseXML::outputXML(NyxSharedPtr<KALOConfigurationDatabase const> const& database,
                                                                NyxError& error)
{
    NyxSharedPtr<NyxString> result(new NyxString());
    if (error != NyxError() || !database.get())
        return result;
    Node root(new NyxXMLNode("kalo-configuration"));
    for (auto const& setting : KALOConfigurationDocument::settings()) {
        if (setting.write)
            setting.write(*database, root, setting.name);
    }
    root->outerXML(result, 0, 0);
    return result;
}

void KALOConfigurationDatabaseXML::addColoNodes(NyxSharedPtr<NyxXMLNode> const& parent, char const* name,
                                                KALOColoList const& list)
{
    if (!parent.get())
        return;
    for (auto const& [host, port] : list) {
        Node colo(new NyxXMLNode(name, NyxSharedPtr<NyxString const>(host)));
        if (port != 0)
            colo->setAttribute(str("port"), NyxSharedPtr<NyxString const>(NyxString::make(int(port))));
        appendElement(parent, colo);
    }
}
