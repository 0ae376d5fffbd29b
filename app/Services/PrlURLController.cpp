/*
 * Takes links of the application's scheme and turns them into actions of the user interface.
 * receiveURL hands a link straight to handleURL or, while signed out, keeps it in a queue that the
 * login notification empties; handleURL parses it and run picks the action by the command's name.
 * The actions reach windows, conversations and calls through installed collaborators and are
 * skipped where one is missing. Display pictures are downloaded in the background and stored
 * before they are set. The last methods manage which desktop program handles the scheme.
 */
#include "app/Services/PrlURLController.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/FriendList/PrlPeoplePicker.h"
#include "app/MediaCalls/Dialing/PrlMediaPSTNWindow.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/Utility/PrlStringAdditions.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UrlSchemes.h"
#include "platform/desktop/Workspace.h"
#include "platform/urlloading/UrlLoader.h"

namespace {

Q_LOGGING_CATEGORY(urlLog, "parlane.url")

QString localized(QString const& english, QString const& filler = {})
{
    // The English text is the lookup key. The filler replaces every "%@" of the translated text,
    // not of the key, so a translation may place it anywhere.
    return appframe::Bundle::main().localizedString(english, QString()).replace(QStringLiteral("%@"), filler);
}

// Questions as alerts, friends from the people picker, phone numbers from the dialling window.
class AlertPrompts : public PrlURLPrompts {
public:
    PrlUserPtr pickUser(QString const& title) override { return PrlPeoplePicker::pickUser(title); }
    PrlUserPtr pickPhoneNumber(QString const& title, QString const& actionTitle) override
    {
        return PrlMediaPSTNWindow::pickPhoneNumber(title, actionTitle);
    }
    bool confirm(QString const& message, QString const& informative, QString const& yes, QString const& no) override
    {
        // runModal returns only once the user has answered, so callers can act on the result
        // directly. Any result but the first button's counts as no.
        std::unique_ptr<appframe::Alert> const alert(appframe::Alert::alertWithMessageText(message, yes, no, {}, informative));
        return alert->runModal() == appframe::AlertDefaultReturn;
    }
    void inform(QString const& message, QString const& informative) override
    {
        std::unique_ptr<appframe::Alert> const alert(
            appframe::Alert::alertWithMessageText(message, localized("OK"), {}, {}, informative));
        alert->runModal();
    }
};

PrlURLPrompts& prompts()
{
    static AlertPrompts alerts;
    // Looked up at every call, so prompts installed later take effect at once; the alerts serve
    // only while none are installed.
    PrlURLPrompts* const installed = PrlURLPrompts::shared();
    return installed ? *installed : alerts;
}

// A file name of a picture's address that is safe in the pictures folder; empty for none.
QString pictureFileName(QUrl const& url)
{
    // The name is checked in its decoded form, so a backslash written as "%5C" is refused as well.
    // Refusing a leading dot rules out ".." and hidden files.
    QString const name = url.fileName(QUrl::FullyDecoded);
    bool const refused = name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\');
    return refused ? QString() : name;
}

} // namespace

// Splits a link into a lowercased name and its decoded values: "kalor:SendIM?joe&m=Hi%20there"
// gives "sendim" with "default" as "joe" and "m" as "Hi there". Another scheme, an empty rest, or
// anything but exactly one "?" gives nullopt.
std::optional<PrlURLController::Command> PrlURLController::parse(QUrl const& url)
{
    if (url.scheme() != platform::desktop::applicationScheme)
        return std::nullopt;
    // The text stays encoded while it is split, so an escaped "%26" inside a value is not taken
    // for a separating "&"; each value is decoded afterwards. The added 1 skips the colon.
    QString specifier = url.toString(QUrl::FullyEncoded).mid(url.scheme().size() + 1);
    if (specifier.startsWith(QStringLiteral("//")))
        specifier = specifier.mid(2);  // "kalor://sendim?..." names the command as "kalor:sendim?..." does
    QStringList const pieces = specifier.split(u'?');
    if (specifier.isEmpty() || pieces.size() != 2)
        return std::nullopt;
    Command command{pieces.at(0).toLower(), {}};
    for (QString const& item : pieces.at(1).split(u'&')) {
        // Only the first "=" separates, so "a=b=c" is the key "a" with the value "b=c". An item
        // without one is kept whole under "default".
        qsizetype const equals = item.indexOf(u'=');
        QString const key = equals < 0 ? QStringLiteral("default") : item.left(equals);
        QString const raw = equals < 0 ? item : item.mid(equals + 1);
        // Only the value is decoded, never the key; a value that cannot be decoded is kept as it
        // was written.
        command.values.insert(key, PrlStringAdditions::stringByURLDecoding(raw).value_or(raw));
    }
    return command;
}

PrlURLController& PrlURLController::sharedController()
{
    // Built at first use; from then on it observes successful logins.
    static PrlURLController controller(PrlService::sharedService());
    return controller;
}

PrlURLController::PrlURLController(PrlService& service) : m_service(service)
{
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlNetworkLoginSucceeded, {},
                                                              [this](appframe::Notification const&) { processURLQueue(); });
}

PrlURLController::~PrlURLController()
{
    // The observer and the download's callbacks capture this, so both are ended before the members
    // go; a login notice arriving later would otherwise reach a destroyed object.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_download)
        m_download->cancel();
}

void PrlURLController::receiveURL(QString const& text)
{
    if (m_service.isConnected()) {
        handleURL(QUrl(text));
        return;
    }
    // Appended first and then trimmed from the front, so that a full queue gives up its oldest
    // link and keeps the new one.
    m_urlQueue.append(text);
    while (m_urlQueue.size() > largestQueue)
        qCInfo(urlLog) << "dropped the oldest link kept while signed out:" << m_urlQueue.takeFirst();
    // A sign-in under way runs the kept links when it succeeds; starting another would tear it
    // down (as at every start with a link, which comes after the automatic sign-in began).
    PrlNetworkStatusHelper* const status = m_service.networkStatus();
    // Waiting for the network counts as signing in. Without a status helper no sign-in is started
    // and the link simply waits in the queue.
    bool const signingIn = status && (status->connectionState() == PrlNetworkStatusHelper::Connecting ||
                                      status->connectionState() == PrlNetworkStatusHelper::WaitingForNetwork);
    if (status && !signingIn)
        status->loginAutomatically();
}

void PrlURLController::receiveArguments(QStringList const& arguments)
{
    // Other arguments are passed over, so options may stand beside links. Case is ignored here
    // because this is raw text; QUrl lowercases the scheme, so the exact comparisons in handleURL
    // and parse still match.
    for (QString const& argument : arguments)
        if (argument.startsWith(platform::desktop::applicationScheme + u':', Qt::CaseInsensitive))
            receiveURL(argument);
}

void PrlURLController::listenTo(platform::desktop::SingleInstance& instance)
{
    // The instance is also the context object: the connection ends with it and not with this
    // controller, which must therefore outlive it.
    QObject::connect(&instance, &platform::desktop::SingleInstance::argumentsReceived, &instance,
                     [this](QStringList const& arguments) { receiveArguments(arguments); });
}

void PrlURLController::processURLQueue()
{
    // The member is emptied before the first link runs. A link may open a modal question, and a
    // link queued meanwhile then goes into the fresh queue instead of changing the list being
    // walked.
    for (QString const& text : std::exchange(m_urlQueue, {}))
        handleURL(QUrl(text));
}

void PrlURLController::handleURL(QUrl const& url)
{
    if (!url.isValid())
        return;
    // Links of other schemes are the desktop's to open; parse would refuse them.
    if (url.scheme() != platform::desktop::applicationScheme) {
        platform::desktop::Workspace::shared().openUrl(url);
        return;
    }
    std::optional<Command> const command = parse(url);
    if (!command)
        return;
    // Tested again although receiveURL already looked: queued links run one after another, and the
    // session may end during an earlier one. "register" is exempt because it only opens the
    // registration page.
    if (command->name != QStringLiteral("register") && !m_service.isConnected()) {
        prompts().inform(localized("URL Error"), localized("In order to complete the requested action, you must first login."));
        return;
    }
    run(*command);
}

PrlUserPtr PrlURLController::chooseUser(QString const& userID, int cloudType, QString const& pickerTitle)
{
    // A missing ID and one that the user controller does not find both lead to the picker, so null
    // here means that nobody was picked.
    PrlUserPtr const user = userID.isEmpty() ? nullptr : m_service.userController().userWithID(userID, cloudType);
    return user ? user : prompts().pickUser(localized(pickerTitle));
}

// Shows the conversation, made when there is none, and places the text in its input. Nothing is
// sent: that stays with the user.
void PrlURLController::openConversation(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& text)
{
    PrlConversations* const conversations = PrlConversations::shared();
    QObject* const conversation = conversations && user ? conversations->getConversation(asIdentity, user) : nullptr;
    PrlDiscussionViews* const views = PrlDiscussionViews::shared();
    if (!conversation || !views)
        return;
    views->bringToFront(conversation);
    // Null and empty differ: a null text leaves the input as it is, while an empty one is still
    // handed over.
    if (!text.isNull())
        views->setTextInputString(conversation, text);
}

void PrlURLController::sendFilesTo(PrlUserPtr const& user)
{
    // Comes first so that the conversation is in front when the file panel opens. It returns
    // nothing, hence the second lookup below. With a null user both steps do nothing.
    openConversation(user, nullptr, QString());
    PrlConversations* const conversations = PrlConversations::shared();
    if (PrlDiscussionViews* const views = PrlDiscussionViews::shared(); views && conversations && user)
        if (QObject* const conversation = conversations->getConversation(nullptr, user))
            views->promptForFileTransfer(conversation);
}

// Finds which of the account's own profiles the link names, and activates it when it is inactive.
// An empty text, or an identity that is not one of the profiles, gives null and changes nothing.
PrlUserPtr PrlURLController::ownIdentity(QString const& text)
{
    PrlIdentityPtr const identity = text.isEmpty() ? nullptr : PrlIdentity::initWithString(text);
    PrlUserPtr const user = identity ? m_service.userController().userWithIdentity(identity) : nullptr;
    PrlAppUser& account = m_service.account();
    // Compares with isEqual, not by pointer. A null user matches nothing, so the first test below
    // also guards the use of user->identity() after it.
    auto const contains = [&](QList<PrlUserPtr> const& users) {
        return user && std::any_of(users.cbegin(), users.cend(), [&](PrlUserPtr const& u) { return u && u->isEqual(*user); });
    };
    if (!contains(account.profiles()))
        return nullptr;
    if (!contains(account.activeProfiles()))
        m_service.activateProfile(user->identity());
    return user;
}

void PrlURLController::call(PrlIdentityPtr const& target, QString const& name)
{
    // Checked before the question, so the user is not asked about a call that could not be placed.
    // The link commands that call all end in this method, so none gets round the question.
    PrlCalls* const calls = PrlCalls::shared();
    if (!calls || !target)
        return;
    // A page could otherwise dial at the user's cost.
    if (prompts().confirm(localized("Parlane"),
                          localized("A web page has asked Parlane to call %@. Would you like to place the call?", name),
                          localized("Call"), localized("Cancel")))
        calls->callWithTargetIdentity(target, true);
}

void PrlURLController::callPhone(QString const& number)
{
    // An empty number, or one that yields no identity, opens the dialling window instead.
    // Cancelling that leaves the target null and ends the command; a number chosen there is still
    // confirmed in call.
    PrlIdentityPtr target = number.isEmpty() ? nullptr : PrlIdentity::identityWithPhoneNumber(number);
    if (!target) {
        PrlUserPtr const chosen = prompts().pickPhoneNumber(localized("New Phone Call"), localized("Call"));
        target = chosen ? chosen->identity() : nullptr;
    }
    if (target)
        call(target, target->userID());
}

// Picks the action by name, which parse has already lowercased. Keys and most values are compared
// as written, and an unknown name does nothing.
void PrlURLController::run(Command const& command)
{
    // A missing key reads as empty text, and through number as 0, as does text that is no number;
    // a link without "n" therefore uses cloud type 0.
    auto const value = [&](char const* key) { return command.values.value(QString::fromLatin1(key)); };
    auto const number = [&](char const* key) { return value(key).toInt(); };
    QString const& name = command.name;
    PrlFriendListWindow* const friendList = PrlFriendListWindow::shared();
    if (name == QStringLiteral("register")) {
        if (friendList)
            friendList->createLoginID();
    } else if (name == QStringLiteral("sendim")) {
        // Tests for the key, not for an empty value: without "m" a null text goes on and the input
        // keeps what was typed.
        if (PrlUserPtr const user = chooseUser(value("default"), number("n"), QStringLiteral("New Instant Message")))
            openConversation(user, nullptr, command.values.contains("m") ? value("m") : QString());
    } else if (name == QStringLiteral("im")) {
        // Resolved before the user is chosen, so the profile is activated even when the picker is
        // then cancelled. A missing or foreign "from" gives null, and the conversation opens
        // without a given identity.
        PrlUserPtr const own = ownIdentity(value("from"));
        PrlUserPtr const user = chooseUser(value("to"), number("n"), QStringLiteral("New Instant Message"));
        if (!user)
            return;
        openConversation(user, own, command.values.contains("msg") ? value("msg") : QString());
        // Only cloud type 0 goes on to a call: with "n=1&act=call" the conversation opens and
        // nothing more happens.
        if (number("n") == 0 && value("act").toLower() == QStringLiteral("call"))
            call(user->identity(), user->displayName());
    } else if (name == QStringLiteral("sms")) {
        QString const phone = value("default").trimmed();
        qCInfo(urlLog).noquote() << QStringLiteral("raw = '%1', phone = '%2'").arg(value("default"), phone);
        // A number that leads to no user falls back to the phone-number window; if that is
        // cancelled, the user stays null and openConversation does nothing.
        PrlIdentityPtr const identity = phone.isEmpty() ? nullptr : PrlIdentity::identityWithPhoneNumber(phone);
        PrlUserPtr user = identity ? m_service.userController().userWithIdentity(identity) : nullptr;
        if (!user)
            user = prompts().pickPhoneNumber(localized("Send a Text Message"), localized("SMS"));
        openConversation(user, nullptr, QString());
    } else if (name == QStringLiteral("sendfile")) {
        // Cancelling the picker passes null on, which sendFilesTo ignores.
        sendFilesTo(chooseUser(value("default"), number("n"), QStringLiteral("New Instant Message")));
    } else if (name == QStringLiteral("addfriend")) {
        // Without a user the sheet opens with nothing filled in; the picker is not used here.
        if (friendList)
            friendList->addNewFriend(value("default").isEmpty() ? nullptr : m_service.userController().userWithID(value("default"), number("n")),
                                     nullptr);
    } else if (name == QStringLiteral("customstatus")) {
        if (friendList && !value("default").isEmpty())
            friendList->newStatusMessage(value("default"));
    } else if (name == QStringLiteral("displayimage")) {
        downloadDisplayImage(value("pic"));
    } else if (name == QStringLiteral("chat")) {
        PrlUserPtr const own = ownIdentity(value("u"));
        (void)own;  // only the profile's activation; the room is joined as usual
        // A link without a room opens the chat browser. With one, a missing "s" reads as 0.
        if (value("r").isEmpty()) {
            if (friendList)
                friendList->doShowChatBrowser();
        } else if (PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::identityWithJoinName(value("r"), value("s").toUInt())) {
            if (PrlChatRooms* const rooms = PrlChatRooms::shared())
                rooms->chatWithRoom(room);
        }
    } else if (name == QStringLiteral("callpc")) {
        PrlUserPtr const user = chooseUser(value("to"), 0, QStringLiteral("New Voice Conversation"));
        if (user)
            call(user->identity(), user->displayName());
    } else if (name == QStringLiteral("callphone") || name == QStringLiteral("call")) {
        callPhone(value("default").trimmed());
    } else if (name == QStringLiteral("callto")) {
        // Only "type=directory" makes the value a user ID; any other type, or none, has it read as
        // a phone number.
        PrlIdentityPtr const target = value("type") == QStringLiteral("directory")
                                          ? PrlIdentity::identityWithUserID(value("default"), number("n"))
                                          : PrlIdentity::identityWithPhoneNumber(value("default"));
        if (target)
            call(target, target->userID());
    } else if (name == QStringLiteral("openui")) {
        PrlSecondaryWindows* const windows = PrlSecondaryWindows::shared();
        // The preferences need a pane's key as well: "kalor:openui?id=prefs&p=privacy" asks for
        // the privacy pane, while "id=prefs" alone does nothing.
        if (windows && value("id") == QStringLiteral("bulletin"))
            windows->showBulletinWindow();
        else if (windows && value("id") == QStringLiteral("prefs") && !value("p").isEmpty())
            windows->showPreferencesPanelForKey(value("p"));
    }
}

// ---- display pictures

QString PrlURLController::picturesFolder() const
{
    // A folder set on the controller wins over the user's pictures folder, and "Pictures" under
    // the home folder serves when the system names none. The folder is not made here;
    // storeDisplayImage does that.
    if (!m_picturesFolder.isEmpty())
        return m_picturesFolder;
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    return QDir(pictures).filePath(QStringLiteral("Orvane! Display Images"));
}

void PrlURLController::downloadDisplayImage(QString const& address)
{
    // Strict parsing makes a malformed address invalid instead of repairing it. The check below
    // also turns a new picture away while m_download is still set, so that two downloads do not
    // overlap.
    QUrl const url(address, QUrl::StrictMode);
    // Only pages of the web: no local files or other schemes.
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) || m_download)
        return;
    // Asked before anything is fetched, with the full address shown, because the request comes
    // from a web page and not from the user.
    if (!prompts().confirm(localized("Parlane"),
                           localized("A web page has requested Parlane to download a picture to use as your Display Image. "
                                     "Would you like to download the picture from %@?",
                                     address),
                           localized("Yes"), localized("No")))
        return;
    // Made at the first download and kept as a member, since the transfer goes on after this
    // method has returned.
    if (!m_loader)
        m_loader = std::make_unique<platform::urlloading::UrlLoader>();
    platform::urlloading::UrlRequest request;
    request.url = url;
    // The bounds on time and size travel with the request; the callbacks below do not measure what
    // arrives.
    request.timeLimit = pictureTimeLimit;
    request.bodyLimit = largestPicture;
    // Shared between the callbacks, which run when this method's locals are gone: the response
    // sets the status, the pieces are joined in the body, and the end reads both. The status
    // starts at 0, which counts as a failure.
    auto const body = std::make_shared<QByteArray>();
    auto const status = std::make_shared<int>(0);
    m_download = m_loader->load(request, {
        .response = [status](platform::urlloading::UrlResponse const& response) { *status = response.status; },
        .data = [body](QByteArray const& piece) { body->append(piece); },
        .finished = [this, url, body, status] {
            // A finished transfer may still carry an error page, such as that of a 404, so only a
            // status from 200 to 299 leads to storing.
            if (*status >= 200 && *status < 300)
                storeDisplayImage(url, *body);
            else
                downloadFailed();
        },
        .failed = [this](platform::urlloading::UrlLoadError const& error) {
            qCInfo(urlLog) << "display picture download failed:" << error.text;
            downloadFailed();
        },
    });
}

void PrlURLController::downloadFailed()
{
    prompts().inform(localized("Download Error"), localized("An error occured while trying to set your display image from the web."));
}

// Proves that the data is a picture, finds a free name, writes the bytes, and only then sets the
// picture. A failure on the way is shown to the user and leaves the current display picture as it
// was.
void PrlURLController::storeDisplayImage(QUrl const& url, QByteArray const& data)
{
    QBuffer buffer;
    // Left unopened on purpose: QImageReader opens a closed device itself.
    buffer.setData(data);
    QImageReader reader(&buffer);
    // Asked before read() consumes the data, while the format can still be recognised from it.
    QByteArray const format = reader.format();
    QImage const image = reader.read();
    if (image.isNull()) {  // nothing is written that is not a picture
        downloadFailed();
        return;
    }
    QString name = pictureFileName(url);
    // The ending then comes from the content, not the address: PNG data becomes "Display
    // Image.png".
    if (name.isEmpty())
        name = QStringLiteral("Display Image.") + QString::fromLatin1(format.isEmpty() ? QByteArray("png") : format);
    QDir const folder(picturesFolder());
    // mkpath also makes missing parent folders, so a missing pictures folder is no obstacle.
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        downloadFailed();
        return;
    }
    // Split once, so that each try counts from the original name: "cat.png" becomes "cat 1.png",
    // then "cat 2.png", until one is free. Only the last dot marks the suffix, so "my.cat.png"
    // gives "my.cat 1.png"; a name without a suffix just gets the number.
    QFileInfo const named(name);
    QString path = folder.filePath(name);
    for (int counter = 1; QFileInfo::exists(path); ++counter)
        path = folder.filePath(named.suffix().isEmpty() ? QStringLiteral("%1 %2").arg(named.completeBaseName()).arg(counter)
                                                        : QStringLiteral("%1 %2.%3").arg(named.completeBaseName()).arg(counter).arg(named.suffix()));
    // The bytes are written as received, not encoded anew. A returned value is the text of an
    // error; nullopt means that the file is stored.
    if (std::optional<QString> const failure = appframe::replaceFile(path, data)) {
        qWarning("the downloaded picture is not stored: %s", qPrintable(*failure));
        downloadFailed();
        return;
    }
    // Uses the image decoded above instead of reading the file back. Without an arbitrator the
    // file is stored but no picture is set.
    if (PrlDisplayImageArbitrator* const arbitrator = m_service.displayImageArbitrator())
        arbitrator->setPersonalDisplayImage(image);
}

// ---- the default handler

QStringList PrlURLController::urlHandlers() { return platform::desktop::schemeHandlers(platform::desktop::applicationScheme); }
QString PrlURLController::defaultURLHandler() { return platform::desktop::defaultSchemeHandler(platform::desktop::applicationScheme); }
QString PrlURLController::selfURLHandler() { return platform::desktop::applicationDesktopFile; }

bool PrlURLController::isDefaultURLHandler()
{
    QString const handler = defaultURLHandler();
    // Both sides are desktop file names, not paths. With no default handler the answer is false.
    return !handler.isEmpty() && handler == selfURLHandler();
}

QStringList PrlURLController::urlHandlerFiles() { return platform::desktop::schemeHandlerFiles(platform::desktop::applicationScheme); }

QString PrlURLController::defaultURLHandlerFile()
{
    QString const handler = defaultURLHandler();
    return handler.isEmpty() ? QString() : platform::desktop::desktopFilePath(handler);
}

QString PrlURLController::selfURLHandlerFile()
{
    // When no desktop file is installed, this gives the place in the user's own applications
    // folder, so the path returned may not exist yet.
    QString const installed = platform::desktop::desktopFilePath(selfURLHandler());
    return installed.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                     QStringLiteral("/applications/") + selfURLHandler()
                               : installed;
}

bool PrlURLController::setURLHandlerFile(QString const& path, QString const& programPath)
{
    // The program's own entry takes the longer way through setURLHandler, because its desktop file
    // may still have to be written; another program's entry only needs to be made the default.
    if (platform::desktop::desktopFileID(path) == selfURLHandler())
        return setURLHandler(programPath);
    return platform::desktop::setDefaultSchemeHandlerFile(platform::desktop::applicationScheme, path);
}

bool PrlURLController::setURLHandler(QString const& programPath)
{
    // The order matters: a program that is not executable gets no desktop file, and the file must
    // be installed before it is made the default, which refers to it by name.
    if (!QFileInfo(programPath).isExecutable() || platform::desktop::installApplicationDesktopFile(programPath).isEmpty())
        return false;
    return platform::desktop::setDefaultSchemeHandler(platform::desktop::applicationScheme, selfURLHandler());
}
