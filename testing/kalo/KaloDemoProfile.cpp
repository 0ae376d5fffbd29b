/*
 * Lays out a profile folder in which the program can start already set up for the demo service.
 * KaloDemoProfile::write makes the folders, then a local page and the table of addresses that
 * leads to it, then the preferences, and last the saved token. Each step builds on the folders
 * made first, and the first checked failure ends the run with a message. The helpers above it take
 * paths and text and keep no state.
 */
#include "testing/kalo/KaloDemoProfile.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSecretKeyChain.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/preferences/PreferenceStore.h"
#include "platform/secrets/SecretStore.h"
#include "testing/kalo/KaloDemoVoice.h"

namespace {

// True only when the whole content was accepted; an existing file is replaced.
bool writeFile(QString const& path, QByteArray const& content)
{
    // The folder comes first because opening a file does not create its parents. Comparing with
    // the size turns a short write, or the -1 of an error, into false.
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Every web address of the program's table that names the service's pages, to the local page;
// the chat room directory's and the address book's, as the program has them, to the demo's
// login port.
QByteArray webPagesTable(QString const& page)
{
    QByteArray const local = QUrl::fromLocalFile(page).toEncoded();
    QByteArray table = "/* The demo service's profile: the service's web pages open a local page. */\n";
    for (char const* secure : {"orvcontent/?chatcat", "orvcontent/?chatroom_%u",
                               "orvab/us?v=XM&prog=kalor&useutf8=1&diffs=1&t=0&tags=long&rt=0&prog-ver=7,0,0,426",
                               "orvab/us?v=XM&prog=kalor&useutf8=1&sync=1&tags=long&noclear=1"})
        table += "\"http://%@/" + QByteArray(secure) + "\" = \"https://%@/" + secure + "\";\n";
    // Here the whole address is replaced, and the value has no placeholder left for a host.
    for (char const* address :
         {"http://%@/orvcontent/?partner", "http://%@/orvcontent/?countries", "http://%@/orvcontent/?system",
          "http://%@/orvcontent/?filter", "http://%@/orvcontent/?emoticons",
          "http://%@/orvcontent/?servers", "http://%@/orvcontent/?ads", "http://%@/orvcontent/?userfeedback",
          "https://mail.parlane.invalid/", "https://calendar.parlane.invalid/", "https://personals.parlane.invalid/",
          "https://avatars.parlane.invalid/images?orvid=%@&size=medium&type=png"})
        table += "\"" + QByteArray(address) + "\" = \"" + local + "\";\n";
    return table;
}

} // namespace

// A failure leaves what was already written in place, with no rollback.
QString KaloDemoProfile::write() const
{
    QDir const root(folder);
    // mkpath also succeeds for a folder that exists, so a second run into the same folder gets
    // past this step.
    for (char const* sub : {"home", "config", "data", "cache", "state", "run", "demo"})
        if (!root.mkpath(QString::fromLatin1(sub)))
            return QStringLiteral("cannot make %1").arg(root.filePath(QString::fromLatin1(sub)));
    // The XDG rules want the runtime folder open to its owner alone, whereas mkpath leaves the
    // mode to the umask.
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString const page = root.filePath(QStringLiteral("demo/page.html"));
    if (!writeFile(page, "<!doctype html><title>Parlane demo</title><p>This page stands in for the service's web pages "
                         "in a demo run.</p>\n") ||
        !writeFile(root.filePath(QStringLiteral("data/Parlane/Resources/en.lproj/URLs.strings")), webPagesTable(page)))
        return QStringLiteral("cannot write the local page or its table");

    // The store is given a path inside the profile, which keeps these settings apart from those of
    // the user who runs this.
    appframe::UserDefaults defaults(QStringLiteral("net.parlane.Parlane"),
                                    platform::preferences::PreferenceStore(root.filePath(QStringLiteral("config/Parlane/Preferences")).toStdString()));
    appframe::Bundle bundle(resourceFolder);
    PrlPreferences preferences(defaults, bundle);
    PrlUserPtr const demo = PrlUser::initWithID(QStringLiteral("demo"), 0);
    QString const app = preferences.appDomain();
    preferences.setDefaultConnectionServer(QStringLiteral("127.0.0.1"));
    preferences.setObject(servicePort, kPrlPrefKey_DefaultCSPort, app);
    preferences.setCSPorts({servicePort});
    preferences.setColocationServers({});
    preferences.setObject(true, QStringLiteral("DisableServersContentFeed"), app);
    preferences.setDefaultLoginServer(QStringLiteral("127.0.0.1:%1").arg(loginPort));
    preferences.setContentFeedServer(QStringLiteral("127.0.0.1:%1").arg(loginPort));
    preferences.setObject(QStringLiteral("127.0.0.1:%1").arg(loginPort), kPrlPrefKey_DefaultAddressBookServer, app);
    // A port of 0 leaves the setting unwritten rather than pointing it at port 0.
    if (fileRelayPort != 0)
        preferences.setFileSharingRelayServer(QStringLiteral("127.0.0.1:%1").arg(fileRelayPort));
    preferences.setAutoConnectUser(demo);
    preferences.setSaveAccountInfo(true, demo);
    preferences.setHasLaunched(true);
    if (webcamPort != 0)
        preferences.setDefaultWebcamPort(webcamPort);
    preferences.setObject(authorityFile, QStringLiteral("TrustedCertificatesFile"), app);
    // Must agree with the kind of store that receives the token at the end.
    preferences.setObject(QStringLiteral("file"), QStringLiteral("SecretStoreBackend"), app);
    // The media side reads its settings from the store's application domain (orvcl/sys/settings).
    QString const media = QString::fromStdString(platform::preferences::PreferenceStore::applicationDomain());
    // The lambda holds references to locals of this method, so it must not be kept beyond it. Its
    // values go to the media domain, not to the application's.
    if (voicePort != 0)
        kalo_test::KaloDemoVoice::pointAt(voicePort, [&](char const* key, std::string const& value) {
            preferences.setObject(QString::fromStdString(value), QString::fromLatin1(key), media);
        });
    // Virtual sound devices beside the machine's, for a run on a machine without any: a tone of
    // 440 Hz as the microphone, a WAVE file as the speaker.
    preferences.setObject(QStringLiteral("tone:440;sink:") + root.filePath(QStringLiteral("demo/call-speaker.wav")),
                          QStringLiteral("FluxAudioVirtualDevices"), media);
    // And a virtual camera after the machine's: a moving test pattern.
    preferences.setObject(QStringLiteral("pattern:320x240@15"), QStringLiteral("VidbaseVirtualCameras"), media);

    std::unique_ptr<platform::secrets::SecretStore> const secrets =
        platform::secrets::SecretStore::file(root.filePath(QStringLiteral("data/Parlane/Secrets")));
    // The token is filed under the same name as the user who signs in automatically above; change
    // the two together.
    if (!PrlSecretKeyChain(*secrets).setToken(token, QStringLiteral("demo")))
        return QStringLiteral("cannot save the token in the file secret store");
    return {};
}
