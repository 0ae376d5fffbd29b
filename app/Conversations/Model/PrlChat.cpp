/*
 * Runs a chat room as a conference with typed commands, topic handling and a verification form.
 * Typed text enters at sendTextMessage(), which either carries out a command or builds a message,
 * sends it and adds it to the transcript. Topics enter at setTopic(), which splits off embedded
 * notifications and turns verification links into a form shown by a notifier. That notifier is
 * remembered weakly, and later challenges and results update it as long as the notifier manager
 * still lists it.
 */
#include "app/Conversations/Model/PrlChat.h"

#include <QTextDocument>

#include <array>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "platform/appframe/Constants.h"

QString const PrlChat::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlChat");

namespace {

QString& webDomain()
{
    // A local static is set up on first call, so the domain is ready even for code that runs
    // during static initialization. The reference lets the setter replace it.
    static QString domain = QStringLiteral("parlane.net");
    return domain;
}

QString const kNotificationMarker = QStringLiteral("[Notification: ");

// The text after the command when the input begins with it, ignoring case.
std::optional<QString> afterCommand(QString const& input, QLatin1String command)
{
    // "/JOIN Books" with "/join " gives "Books". A bare "/join " gives an empty string, which
    // still counts as a match, unlike no value.
    if (!input.startsWith(command, Qt::CaseInsensitive))
        return std::nullopt;
    return input.mid(command.size());
}

} // namespace

QString PrlChat::serviceWebDomain()
{
    return webDomain();
}

void PrlChat::setServiceWebDomain(QString const& domain)
{
    webDomain() = domain;
}

PrlChat::PrlChat()
{
    // A new chat counts as joined from the start; decode() takes this back for a restored one.
    setSelfHasJoined(true);
}

bool PrlChat::okayToSendMessage() const
{
    return PrlChatController::sharedController().isLoggedIn();
}

void PrlChat::sendTextMessage(QTextDocument const& text)
{
    QString const input = text.toPlainText();
    if (input.isEmpty() || !okayToSendMessage())
        return;
    QString const lower = input.toLower();
    // The space in the prefixes keeps words such as "/helpme" from being taken as help; they go on
    // to the checks below.
    if (lower == QLatin1String("/help") || lower == QLatin1String("/?") || lower.startsWith(QLatin1String("/help ")) ||
        lower.startsWith(QLatin1String("/? "))) {
        // Line feeds: the transcript shows notifier texts as text.
        addNotifier(PrlNotifier::notifierWithFamily(
            kPrlNotifierAlert, PrlLocalizedFormat(QStringLiteral("Chat Command Help")),
            PrlLocalizedFormat(QStringLiteral("/help - Displays this message\n/join <roomname> - Joins room 'roomname'\n"
                                              "/invite <username> - Invites 'username' to join this room\n"
                                              "/think <text> - . o O (text)\n: <emoticon> - Displays user defined emotion string"))));
        return;
    }
    PrlChatController& chats = PrlChatController::sharedController();
    if (std::optional<QString> const room = afterCommand(input, QLatin1String("/join "))) {
        // An empty room name joins nothing, but the input is still used up and not sent to the
        // room.
        if (!room->isEmpty())
            chats.chatWithRoom(PrlChatRoomIdentity::identityWithJoinName(*room, 0));
        return;
    }
    if (std::optional<QString> const userID = afterCommand(input, QLatin1String("/invite "))) {
        PrlUserPtr const user = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(*userID, 0));
        // The room is null when the target is no chat room, and it is dereferenced below, so it is
        // checked with the user.
        if (user && chatRoomIdentity())
            PrlDiscussionRequests::shared().sendInviteToUser(user, *chatRoomIdentity(), topic(), chats.loginIdentity());
        return;
    }
    if (std::optional<QString> const thought = afterCommand(input, QLatin1String("/think "))) {
        sendChatMessage(PrlChatMessage::Thought, nullptr, PrlLocalizedFormat(QStringLiteral(". o O ( %@ )"), {*thought}));
        return;
    }
    // The trailing spaces keep "/em " from matching "/emote waves", so the order of the prefixes
    // does not matter. ": waves" sends "waves".
    for (QLatin1String const emote : {QLatin1String(": "), QLatin1String("/em "), QLatin1String("/emote ")}) {
        if (std::optional<QString> const action = afterCommand(input, emote)) {
            sendChatMessage(PrlChatMessage::Emote, nullptr, *action);
            return;
        }
    }
    // Only ordinary text passes the document itself, which keeps its formatting; thoughts and
    // emotes go out as plain text.
    sendChatMessage(PrlChatMessage::OrdinaryText, &text, {});
}

void PrlChat::sendChatMessage(int type, QTextDocument const* formatted, QString const& plain)
{
    auto const message = PrlChatMessage::chatMessageOfType(type);
    message->setSender(identity());
    message->setRecipientIdentity(targetRoomIdentity());
    if (formatted)
        message->setAttributedText(*formatted);
    else
        message->setText(plain);
    // The message is added to the local transcript right after the request, without waiting for an
    // outcome.
    PrlDiscussionRequests::shared().sendChatMessage(*message);
    addMessage(message);
}

void PrlChat::inviteUsers(QList<PrlUserPtr> const& users, QString const& message)
{
    PrlChatRoomIdentityPtr const room = chatRoomIdentity();
    // Null users and present participants are passed over; without a chat room nobody is invited.
    for (PrlUserPtr const& user : users)
        if (user && room && !isParticipant(user))
            PrlDiscussionRequests::shared().sendInviteToUser(user, *room, message, identity());
}

void PrlChat::setTopic(QString const& topic)
{
    QString shown = topic;
    qsizetype const marker = topic.indexOf(kNotificationMarker);
    qsizetype const start = marker + kNotificationMarker.size();
    qsizetype const end = topic.lastIndexOf(u']');
    // "Books [Notification: Closing]" has its marker at 6 and its text from 21 to 28, so the topic
    // becomes "Books " and "Closing" goes to a notifier. The last bracket ends the text, so
    // brackets inside it survive. Without a closing bracket the topic stays whole.
    if (marker >= 0 && end >= start) {
        shown = topic.left(marker);
        addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, {}, topic.mid(start, end - start)));
    }
    QString const verification = PrlLocalizedFormat(QStringLiteral(".%@/go/captchat/"), {serviceWebDomain()});
    if (shown.contains(verification, Qt::CaseInsensitive)) {
        // The parts are read before the topic is replaced by the room's name, which keeps the raw
        // verification link out of the displayed topic.
        QVariantMap const components = captchaComponentsForString(shown);
        shown = displayName();
        installCaptcha(components);
    }
    PrlConference::setTopic(shown);
}

QVariantMap PrlChat::captchaComponentsForString(QString const& text)
{
    QString const domain = u'.' + serviceWebDomain();
    qsizetype const scheme = text.indexOf(QLatin1String("http://"));
    qsizetype const host = scheme < 0 ? -1 : text.indexOf(domain, scheme);
    qsizetype const image = text.indexOf(QLatin1String("img="));
    qsizetype const locale = text.indexOf(QLatin1String("&.intl="));
    // The last test covers both a missing locale, which is -1, and one that stands before the
    // image value. An empty map tells installCaptcha() to do nothing.
    if (host < 0 || image < 0 || locale < image + 4)
        return {};
    // The URL stops after the domain, so its path is dropped. In "img=X&.intl=us" the image starts
    // at 0 and the locale mark at 5, giving "X" with length 5 - 0 - 4 = 1; the locale is all that
    // follows the 7-character mark.
    QVariantMap components{{QStringLiteral("url"), text.mid(scheme, host + domain.size() - scheme)},
                           {QStringLiteral("img"), text.mid(image + 4, locale - image - 4)},
                           {QStringLiteral("intl"), text.mid(locale + 7)}};
    // The value ends one character before "img=", which leaves out the separator:
    // "tryagain=1&img=" gives "1".
    if (qsizetype const retry = text.indexOf(QLatin1String("tryagain=")); retry >= 0 && retry + 9 < image)
        components.insert(QStringLiteral("retry"), text.mid(retry + 9, image - 1 - (retry + 9)));
    return components;
}

bool PrlChat::isServiceHost(QUrl const& url)
{
    QString const host = url.host().toLower();
    QString const domain = serviceWebDomain().toLower();
    // The added dot makes the match fall on a whole label: for domain "d", host "a.d" passes and
    // "ad" does not. An empty domain is refused, as it would equal an empty host.
    return url.isValid() && !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

void PrlChat::installCaptcha(QVariantMap const& components)
{
    QUrl const server(components.value(QStringLiteral("url")).toString());
    // The answer goes only to the service's own verification servers.
    if (components.isEmpty() || !isServiceHost(server))
        return;
    // Only the host is taken from the received URL; the path is fixed here.
    QString const action = QStringLiteral("http://%1/captcha1").arg(server.host());
    m_captchaAction = QUrl(action);
    QString const image = components.value(QStringLiteral("img")).toString();
    // Escaping keeps a quote in the received values from ending its attribute. All three values go
    // into one arg() call, because chained calls would also replace a "%3" that occurs inside an
    // image address.
    QString const form =
        QStringLiteral("<form action=\"%1\" id=\"form\" method=\"post\" accept-charset=\"utf-8\">\n"
                       "\t<img class=\"captcha\" src=\"%2\" />\n"
                       "\t<input type=\"hidden\" name=\"question\" value=\"%2\" />\n"
                       "\t<input type=\"hidden\" name=\".intl\" value=\"%3\" />\n"
                       "\t<input type=\"text\" name=\"answer\" id=\"answer\" value=\"\" autocomplete=\"off\" />\n"
                       "\t<input type=\"submit\" id=\"submit\" value=\"Submit\" />\n</form>\n")
            .arg(action.toHtmlEscaped(), image.toHtmlEscaped(),
                 components.value(QStringLiteral("intl")).toString().toHtmlEscaped());
    // A challenge that arrives while one is open updates that notifier instead of adding a second.
    if (PrlNotifierPtr const open = activeCaptcha()) {
        open->setTitle(PrlLocalizedFormat(QStringLiteral("Incorrect Answer, Please Try Again")));
        open->setAdditionalMessage(form);
        updateNotifier(open);
        return;
    }
    PrlNotifierPtr const notifier = PrlNotifier::notifierWithFamily(
        kPrlNotifierChatCaptcha, PrlLocalizedFormat(QStringLiteral("User Verification Required")),
        PrlLocalizedFormat(QStringLiteral("In order to enter this chat room, please enter the characters below")));
    notifier->setModalNotifier(true);
    notifier->setDelegate(this);
    notifier->setAdditionalMessage(form);
    addNotifier(notifier);
    m_activeCaptcha = notifier;
}

PrlNotifierPtr PrlChat::activeCaptcha() const
{
    PrlNotifierPtr const notifier = m_activeCaptcha.lock();
    // The object may outlive its removal while others hold it, so it counts as open only if the
    // manager still returns the same one for its identifier.
    return notifier && notifierManager().notifierWithID(notifier->identifier()) == notifier ? notifier : nullptr;
}

void PrlChat::updateForCaptchaSuccess(bool success)
{
    PrlNotifierPtr const open = activeCaptcha();
    if (success) {
        if (open)
            notifierManager().removeNotifier(open);
        m_activeCaptcha.reset();
        return;
    }
    if (!open)
        return;
    open->setTitle(PrlLocalizedFormat(QStringLiteral("Verification Attempts Exceeded")));
    open->setMessage(PrlLocalizedFormat(QStringLiteral("You have used up all your allowed attempts to login to this room.")));
    // The notifier stays to show the failure, but emptying the additional message takes the form
    // away, so no further answer can be typed.
    open->setAdditionalMessage(QStringLiteral(""));
    updateNotifier(open);
}

void PrlChat::updateForCaptchaFailureUsingNewURL(QUrl const& url)
{
    // Uses the same parsing as a topic, so a URL that lacks a part or names a foreign host leaves
    // the open form unchanged.
    installCaptcha(captchaComponentsForString(url.toString()));
}

QString PrlChat::displayName() const
{
    PrlChatRoomIdentityPtr const room = chatRoomIdentity();
    if (!room)
        return {};
    QStringList const parts = room->joinName().split(u':');
    bool number = false;
    int const lobby = parts.size() == 2 ? parts[1].toInt(&number) : 0;
    // "Books:2" is shown as "Books 2". A lobby of zero, a suffix that is no number or more than
    // one colon leaves the join name as it is.
    return number && lobby > 0 ? QStringLiteral("%1 %2").arg(parts[0]).arg(lobby) : room->joinName();
}

PrlChatRoomIdentityPtr PrlChat::chatRoomIdentity() const
{
    return std::dynamic_pointer_cast<PrlChatRoomIdentity>(targetRoomIdentity());
}

void PrlChat::setTargetRoomIdentity(PrlRoomIdentityPtr const& room)
{
    PrlConference::setTargetRoomIdentity(room);
    // The display name is derived from the room, so it is announced once the base class has stored
    // the new target.
    emit displayNameChanged();
}

void PrlChat::userJoined(PrlUserPtr const& user)
{
    // Repeated join events for a participant end here, so they are announced once.
    if (!user || isParticipant(user))
        return;
    QString const asl = user->aslString();
    announceJoined(user, asl.isEmpty() ? PrlLocalizedFormat(QStringLiteral("%@ has joined this chat"), {user->displayName()})
                                       : PrlLocalizedFormat(QStringLiteral("%@ (%@) has joined this chat"), {user->displayName(), asl}));
}

void PrlChat::userLeft(PrlUserPtr const& user)
{
    if (user)
        announceLeft(user, PrlLocalizedFormat(QStringLiteral("%@ has left the chat."), {user->displayName()}));
}

void PrlChat::willRemoveDiscussionFromController()
{
    // Removal from the controller also leaves the room, so a closed chat does not stay joined.
    PrlChatController::sharedController().partChatRoom(this);
}

PrlChatPtr PrlChat::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto const chat = std::make_shared<PrlChat>();
    // A chat read from an archive has not joined its room, so the constructor's flag is cleared.
    // If the fields cannot be decoded the result is null.
    chat->setSelfHasJoined(false);
    return chat->decodeFields(unarchiver) ? chat : nullptr;
}
