/*
 * Mirrors a discussion's transcript to a web page through a queue of JSON calls. Most setters
 * store the new value and then call send, which queues only while the page is ready. A page load
 * empties the queue, and the page's pageReady call makes replay build it again from the members.
 * The first call of a batch runs one short script that asks the page to fetch, and later calls
 * join that batch until takeCalls hands it over. The page names messages by their index in
 * m_messages and bars by their id, and its calls back are looked up by these numbers.
 */
#include "app/Conversations/WebView/OrvIMHTMLView.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineSettings>

#include "app/Conversations/WebView/PrlStyleScheme.h"
#include "app/Conversations/WebView/PrlSystemIconProtocol.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/UI/PrlTestReport.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/desktop/Workspace.h"

Q_LOGGING_CATEGORY(transcriptLog, "parlane.transcript")

namespace {

// The page's own script fetches the calls; nothing of them is in this text.
QString const pullScript = QStringLiteral("window.transcript && window.transcript.pull()");

// Both ways for a link to leave the page, a clicked navigation and the page's own openLink call,
// pass through this test.
bool opensInBrowser(QUrl const& url)
{
    return platform::desktop::Workspace::isWebPage(url) || url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0;
}

QString localized(QString const& text)
{
    return appframe::Bundle::main().localizedString(text);
}

} // namespace

// Only the style's page loads in the view; anything else is refused.
class OrvIMHTMLView::Policy : public appframe::PolicyDelegate {
public:
    appframe::NavigationPolicy decidePolicyForNavigation(appframe::WebView&, QUrl const& url, bool userInitiated, bool mainFrame) override
    {
        // Only a load the program itself starts in the main frame goes through. A clicked link is
        // handed to the browser if it qualifies and is still ignored here, so the transcript is
        // not replaced by the link's target.
        if (!userInitiated && mainFrame && url.scheme() == PrlStyleScheme::scheme)
            return appframe::NavigationPolicy::Load;
        if (userInitiated && opensInBrowser(url))
            platform::desktop::Workspace::shared().openUrl(url);
        return appframe::NavigationPolicy::Ignore;
    }
    appframe::NavigationPolicy decidePolicyForNewWindow(appframe::WebView&, QUrl const&) override
    {
        return appframe::NavigationPolicy::Ignore;
    }
};

OrvIMHTMLView::OrvIMHTMLView(OrvIMHTMLViewOwner* owner, QWidget* parent)
    : appframe::WebView(parent), m_owner(owner), m_policy(std::make_unique<Policy>())
{
    // Both schemes are installed before any load is asked for, since the page itself and its
    // pictures are addressed through them.
    PrlStyleScheme::install();
    PrlSystemIconProtocol::install();
    setPolicyDelegate(m_policy.get());
    setConsoleCategory(transcriptLog());
    QWebEngineSettings* const settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // The three objects are registered before the first load, so that the page's script can find
    // them by these names; the check after loadFinished looks for the first of them.
    setScriptObject(QStringLiteral("transcriptHost"), hostObject());
    setScriptObject(QStringLiteral("discussion"), discussionObject());
    setScriptObject(QStringLiteral("message"), messageObject());
    connect(page(), &QWebEnginePage::loadStarted, this, [this] {
        // What was queued for the old page is dropped without loss: the new page gets the whole
        // state from replay once it reports.
        m_pageReady = false;
        takeQueuedCalls();
    });
    // The engine now and then loads a page before it has taken the bridge's script: such a page
    // can never report, so it is loaded again (a few times at most).
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok || m_pageReady)
            return;
        // The answer comes later, so the view is held by a QPointer and m_pageReady is tested
        // again: the page may have reported in the meantime. pageLoaded sets the retry count back
        // to 0, so the limit of three applies to one run of failures, not to the life of the view.
        page()->runJavaScript(QStringLiteral("typeof window.transcriptHost"), [view = QPointer<OrvIMHTMLView>(this)](QVariant const& type) {
            if (view && !view->m_pageReady && type.toString() == u"undefined" && view->m_bridgeRetries < 3) {
                ++view->m_bridgeRetries;
                view->reloadPage();
            }
        });
    });
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_pageReady = false;
        // Queued, so that the new load starts from the event loop and not from inside the engine's
        // own signal.
        QMetaObject::invokeMethod(this, &OrvIMHTMLView::reloadPage, Qt::QueuedConnection);
    });
    // The first page loads when the style is set (the discussion views bind it right after
    // making the view), or else once the view is placed: one load, not one thrown away.
    m_style = PrlStyle::defaultStyle();
    m_firstLoadWaiting = true;
    // Runs from the event loop, after the code that made the view. If setStyle was called by then,
    // reloadPage has cleared the flag and nothing more is loaded.
    QMetaObject::invokeMethod(this, [this] {
        if (m_firstLoadWaiting)
            reloadPage();
    }, Qt::QueuedConnection);
}

OrvIMHTMLView::~OrvIMHTMLView()
{
    // m_policy is destroyed before the base class, which must not be left holding a pointer to it.
    setPolicyDelegate(nullptr);
}

void OrvIMHTMLView::setStyle(PrlStylePtr style)
{
    // A null style stands for the default one.
    m_style = style ? std::move(style) : PrlStyle::defaultStyle();
    reloadPage();
}

void OrvIMHTMLView::reloadPage()
{
    m_firstLoadWaiting = false;
    // Cleared here already, without waiting for loadStarted, so that no call is queued for a page
    // about to be replaced.
    m_pageReady = false;
    if (m_style)
        load(PrlStyleScheme::pageURL(m_style));
}

// The page's objects --------------------------------------------------------------------------

std::shared_ptr<appframe::ScriptObject> OrvIMHTMLView::hostObject()
{
    auto host = std::make_shared<appframe::ScriptObject>();
    // The methods hold a QPointer and not this: the script object is shared and may outlive the
    // view, in which case they return an empty value.
    QPointer<OrvIMHTMLView> view(this);
    host->addMethod("pageReady", [view](QVariantList const&) { return view ? QVariant(view->pageLoaded()) : QVariant(); });
    host->addMethod("takeCalls", [view](QVariantList const&) { return view ? QVariant(view->takeCalls()) : QVariant(); });
    // The first argument is the number of messages the page shows, the second the list of its bar
    // buttons, which is read only when the test report is on.
    host->addMethod("didApply", [view](QVariantList const& args) {
        if (view) {
            int const count = args.value(0).toInt();
            if (count != view->m_messagesOnPage)
                qCDebug(transcriptLog) << "transcript shows" << count << "messages";
            {
                PrlTestReport::Block const block;
                PrlTestReport::count("transcript", count);
                if (PrlTestReport::enabled())
                    view->reportBarButtons(args.value(1).toList());
            }
            // Stored before the signal, so that a slot calling messagesOnPage gets the new count.
            view->m_messagesOnPage = count;
            emit view->pageUpdated();
        }
        return QVariant();
    });
    host->addMethod("openLink", [](QVariantList const& args) {
        // StrictMode leaves a malformed address invalid, where the default mode would try to
        // repair it.
        QUrl const url(args.value(0).toString(), QUrl::StrictMode);
        if (url.isValid() && opensInBrowser(url))
            platform::desktop::Workspace::shared().openUrl(url);
        return QVariant();
    });
    host->addMethod("submitForm", [view](QVariantList const& args) {
        QUrl const url(args.value(0).toString(), QUrl::StrictMode);
        if (!view || !view->m_owner || !url.isValid() || !url.path().split(u'/').contains(QStringLiteral("captcha1")))
            return QVariant();
        // Each field comes as a [name, value] pair. A list keeps their order and any repeated
        // name, which a map would not; a missing part becomes an empty string.
        QList<QPair<QString, QString>> fields;
        for (QVariant const& field : args.value(1).toList())
            fields.append({field.toList().value(0).toString(), field.toList().value(1).toString()});
        view->m_owner->handleURLLoadRequest(url, fields);
        return QVariant();
    });
    host->addMethod("dragPicture", [view](QVariantList const& args) {
        if (view)
            view->pictureDragged(QUrl(args.value(0).toString()));
        return QVariant();
    });
    return host;
}

std::shared_ptr<appframe::ScriptObject> OrvIMHTMLView::discussionObject()
{
    auto discussion = std::make_shared<appframe::ScriptObject>();
    QPointer<OrvIMHTMLView> view(this);
    // Each method captures the counter's value as it is added, so the three get 0, 1 and 2 in the
    // order of the names. notifierAction branches on these numbers, so the order of the names
    // matters.
    int which = 0;
    for (char const* name : {"handleInlinePromptByPerformingDefaultActionForNotifier", "handleInlinePromptByPerformingAlternateActionForNotifier",
                             "handleInlinePromptByPerformingExtraActionForNotifier"})
        discussion->addMethod(QString::fromLatin1(name), [view, action = which++](QVariantList const& args) {
            if (view)
                view->notifierAction(args, action);
            return QVariant();
        });
    discussion->addMethod("participants", [view](QVariantList const&) {
        QVariantList list;
        if (view && view->m_owner && view->m_owner->discussion())
            for (PrlUserPtr const& user : view->m_owner->discussion()->participants())
                list << view->participantValue(user).toVariantMap();
        return QVariant(list);
    });
    // Without an owner or a discussion the page gets an empty value rather than an empty
    // participant.
    discussion->addMethod("identity", [view](QVariantList const&) {
        OrvTranscriptDiscussion* const discussion = view && view->m_owner ? view->m_owner->discussion() : nullptr;
        return discussion ? QVariant(view->participantValue(discussion->identity()).toVariantMap()) : QVariant();
    });
    return discussion;
}

std::shared_ptr<appframe::ScriptObject> OrvIMHTMLView::messageObject()
{
    auto message = std::make_shared<appframe::ScriptObject>();
    QPointer<OrvIMHTMLView> view(this);
    // Wraps each reader in the lookup of its message: the first argument is the message's number,
    // and an unknown number gives an empty value without calling the reader. The pointer found
    // keeps the message for the length of the call.
    auto const add = [&](char const* name, std::function<QVariant(PrlDiscussionMessage const&)> read) {
        message->addMethod(QString::fromLatin1(name), [view, read](QVariantList const& args) {
            PrlDiscussionMessagePtr const found = view ? view->messageWithID(args.value(0)) : nullptr;
            return found ? read(*found) : QVariant();
        });
    };
    // The wrapper has found the message through a live view by the time this runs, so view needs
    // no test of its own.
    add("sender", [view](PrlDiscussionMessage const& m) { return QVariant(view->participantValue(m.sender()).toVariantMap()); });
    add("plainText", [](PrlDiscussionMessage const& m) { return QVariant(m.plainText()); });
    add("status", [](PrlDiscussionMessage const& m) { return QVariant(m.status()); });
    add("source", [](PrlDiscussionMessage const& m) { return QVariant(m.source()); });
    add("formattedTimestamp", [](PrlDiscussionMessage const& m) { return QVariant(m.formattedTimestamp()); });
    return message;
}

PrlDiscussionMessagePtr OrvIMHTMLView::messageWithID(QVariant const& id) const
{
    bool ok = false;
    int const index = id.toInt(&ok);
    // With three messages, 2 gives the last one, while 3, -1 or a value that is no number gives
    // null.
    return ok && index >= 0 && index < m_messages.size() ? m_messages[index] : nullptr;
}

void OrvIMHTMLView::notifierAction(QVariantList const& args, int which)
{
    bool ok = false;
    int const id = args.value(0).toInt(&ok);
    // A failed conversion leaves id at 0, so ok is part of the match and no bar is found then.
    auto const bar = std::find_if(m_bars.begin(), m_bars.end(), [&](Bar const& each) { return ok && each.id == id; });
    OrvTranscriptDiscussion* const discussion = m_owner ? m_owner->discussion() : nullptr;
    // A click can arrive after its bar was removed; it then does nothing.
    if (bar == m_bars.end() || !discussion)
        return;
    PrlNotifierPtr const notifier = bar->notifier;  // kept while its action runs
    if (which == 0)
        discussion->handleInlinePromptByPerformingDefaultActionForNotifier(*notifier);
    else if (which == 1)
        discussion->handleInlinePromptByPerformingAlternateActionForNotifier(*notifier);
    else
        discussion->handleInlinePromptByPerformingExtraActionForNotifier(*notifier);
}

void OrvIMHTMLView::reportBarButtons(QVariantList const& buttons) const
{
    double const scale = zoomFactor();
    for (QVariant const& each : buttons) {
        QVariantList const button = each.toList();
        // The page measures without the zoom, so position and size are scaled to the widget's
        // pixels before being mapped to the screen. At a zoom of 1.5, a button at (10, 20) of 80
        // by 24 becomes (15, 30) and 120 by 36.
        QRectF const inPage(button.value(1).toDouble(), button.value(2).toDouble(), button.value(3).toDouble(), button.value(4).toDouble());
        QRect const inView = QRectF(inPage.topLeft() * scale, inPage.size() * scale).toRect();
        PrlTestReport::rect("bar", button.value(0).toString(), QRect(mapToGlobal(inView.topLeft()), inView.size()));
    }
}

// Calls to the page ---------------------------------------------------------------------------

void OrvIMHTMLView::send(QString const& method, QJsonValue const& argument)
{
    // Callers that change the transcript's state store it before calling, so replay makes up for a
    // call dropped here. The two scroll calls store nothing and are simply lost while no page is
    // ready.
    if (!m_pageReady)
        return;
    m_calls.append(QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("argument"), argument}});
    // One request is enough for a batch: ten messages added in a row run the script once, and the
    // page takes all ten calls together.
    if (!m_pullAsked) {
        m_pullAsked = true;
        page()->runJavaScript(pullScript);
    }
}

QDateTime const& OrvIMHTMLView::batchTime()
{
    // An invalid time marks a batch whose clock has not been read yet; takeQueuedCalls puts it
    // back to that.
    if (!m_batchTime.isValid())
        m_batchTime = QDateTime::currentDateTime();
    return m_batchTime;
}

QJsonArray OrvIMHTMLView::takeQueuedCalls()
{
    // The time goes together with the queue, so entries of the next batch are not shown against an
    // old reading.
    m_batchTime = {};
    return std::exchange(m_calls, {});
}

QString OrvIMHTMLView::takeCalls()
{
    // Cleared even if the queue turns out empty; otherwise send would wait for a fetch that has
    // already happened and ask for no other.
    m_pullAsked = false;
    return QString::fromUtf8(QJsonDocument(takeQueuedCalls()).toJson(QJsonDocument::Compact));
}

QString OrvIMHTMLView::pageLoaded()
{
    // Must be set before replay, since send drops everything while it is false.
    m_pageReady = true;
    m_bridgeRetries = 0;
    m_pullAsked = true;  // the answer carries the batch: no pull is asked for
    replay();
    return takeCalls();
}

void OrvIMHTMLView::replay()
{
    // Entries still queued carry numbers from the list cleared below and would clash with the new
    // numbering, which starts at 0 again. A fetch already asked for is not wasted: it takes the
    // new batch.
    takeQueuedCalls();
    m_messages.clear();
    // Goes first, ahead of everything that fills the page again; this matters when loadTranscript
    // replays into a page that already shows entries.
    send(QStringLiteral("reset"), QJsonObject{{QStringLiteral("conference"), m_owner && m_owner->isConference()},
                                              {QStringLiteral("chat"), m_owner && m_owner->isChat()}});
    send(QStringLiteral("displayTimeStamps"), m_showTimeStamps);
    send(QStringLiteral("displayUserImages"), m_showImages);
    loadParticipants();
    if (!m_topic.isEmpty())
        send(QStringLiteral("setTopic"), m_topic);
    // Bars keep their ids over a replay, unlike messages, which are numbered anew as the entries
    // below are turned into values.
    for (Bar const& bar : m_bars)
        send(QStringLiteral("addNotifier"), barValue(bar));
    for (OrvTranscriptEntry const& entry : m_entries)
        send(QStringLiteral("addEntry"), entryValue(entry));
    send(QStringLiteral("displayFriendIsTyping"), m_typing ? typingText() : QString());
}

// The transcript ------------------------------------------------------------------------------

void OrvIMHTMLView::loadTranscript()
{
    OrvTranscriptDiscussion* const discussion = m_owner ? m_owner->discussion() : nullptr;
    // The discussion's transcript replaces the entries kept so far; without a discussion the list
    // becomes empty.
    m_entries = discussion ? discussion->transcript() : QList<OrvTranscriptEntry>();
    m_showImages = m_owner && m_owner->isShowingDisplayImages();
    // A page that is not ready needs nothing here, as its pageReady call will replay these
    // entries.
    if (m_pageReady)
        replay();
}

void OrvIMHTMLView::addMessage(PrlDiscussionMessagePtr const& message)
{
    if (!message)
        return;
    m_entries << message;
    // The value is made even if send then drops it, which still adds the message to m_messages;
    // replay clears that list before numbering again.
    send(QStringLiteral("addEntry"), entryValue(message));
}

void OrvIMHTMLView::addTranscriptNotifier(PrlNotifierPtr const& notifier)
{
    if (!notifier)
        return;
    m_entries << notifier;
    send(QStringLiteral("addEntry"), entryValue(notifier));
}

QJsonObject OrvIMHTMLView::entryValue(OrvTranscriptEntry const& entry)
{
    // Notices return from here without touching m_messages, so they take up no message number.
    if (PrlNotifierPtr const* notifier = std::get_if<PrlNotifierPtr>(&entry))
        return {{QStringLiteral("kind"), QStringLiteral("notice")},
                {QStringLiteral("title"), (*notifier)->title()},
                {QStringLiteral("message"), (*notifier)->message()},
                {QStringLiteral("time"), (*notifier)->formattedTimestamp(batchTime())},
                {QStringLiteral("icon"), PrlSystemIconProtocol::notifierIconURL((*notifier)->family(), (*notifier)->identifier()).toString()}};
    PrlDiscussionMessagePtr const& message = std::get<PrlDiscussionMessagePtr>(entry);
    OrvTranscriptDiscussion* const discussion = m_owner ? m_owner->discussion() : nullptr;
    // Appended before the id is taken, so the id is the message's own index: a message, a notice
    // and another message give the ids 0 and 1. Calling this method twice for one message would
    // number it twice.
    m_messages << message;
    // With a discussion the body goes as html and text stays empty; without one, html is empty and
    // the plain text goes instead.
    return {{QStringLiteral("kind"), QStringLiteral("message")},
            {QStringLiteral("id"), int(m_messages.size() - 1)},
            {QStringLiteral("sender"), participantValue(message->sender())},
            {QStringLiteral("source"), message->source()},
            {QStringLiteral("type"), message->type()},
            {QStringLiteral("time"), message->formattedTimestamp(batchTime())},
            {QStringLiteral("html"), discussion ? discussion->messageHTML(*message, m_owner->isShowingEmoticons()) : QString()},
            {QStringLiteral("text"), discussion ? QString() : message->plainText()}};
}

QUrl OrvIMHTMLView::pictureOf(PrlUserPtr const& user) const
{
    if (!user)
        return {};
    // A chat addresses the picture by user ID alone, other discussions by ID and network. The
    // address thus depends on the kind of discussion, which is why participantValue compares the
    // chat flag too.
    if (m_owner && m_owner->isChat())
        return PrlSystemIconProtocol::chatUserIconURL(user->userID());
    return PrlSystemIconProtocol::userIconURL(user->userID(), user->cloudType());
}

QJsonObject OrvIMHTMLView::participantValue(PrlUserPtr const& user) const
{
    if (!user)
        return {};
    QString const name = PrlPhoneNumberHelpers::displayName(*user);  // a number grouped as the window's title has it
    bool const chat = m_owner && m_owner->isChat();
    Participant& last = m_lastParticipant;
    // The value is made again if any of its three sources differs from last time. The key joins ID
    // and network: the ID "anna" on network 0 gives "anna:0", so the same ID on another network is
    // another participant.
    if (last.user != user || last.name != name || last.chat != chat)
        last = {user, name, chat,
                {{QStringLiteral("key"), QStringLiteral("%1:%2").arg(user->userID()).arg(user->cloudType())},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("picture"), pictureOf(user).toString()}}};
    return last.value;
}

void OrvIMHTMLView::loadParticipants()
{
    QJsonArray list;
    if (OrvTranscriptDiscussion* const discussion = m_owner ? m_owner->discussion() : nullptr)
        for (PrlUserPtr const& user : discussion->participants())
            list.append(participantValue(user));
    // Sent even when the list is empty, as it is without a discussion.
    send(QStringLiteral("loadParticipants"), list);
}

void OrvIMHTMLView::removeParticipant(PrlUserPtr const& user)
{
    // The key alone is sent, the same "ID:network" text the participant's full value carries.
    if (user)
        send(QStringLiteral("removeParticipant"), participantValue(user).value(QStringLiteral("key")));
}

void OrvIMHTMLView::updateParticipant(PrlUserPtr const& user)
{
    if (user)
        send(QStringLiteral("updateParticipant"), participantValue(user));
}

void OrvIMHTMLView::setTopic(QString const& topic)
{
    // Kept for replay. An empty topic is sent from here, though replay leaves it out, since the
    // page may still hold the one before it.
    m_topic = topic;
    send(QStringLiteral("setTopic"), topic);
}

// Notifier bars -------------------------------------------------------------------------------

QJsonObject OrvIMHTMLView::barValue(Bar const& bar) const
{
    PrlNotifier const& notifier = *bar.notifier;
    QJsonArray buttons;
    int which = 0;
    for (QString const& text : {notifier.defaultActionText(), notifier.alternateActionText(), notifier.extraActionText()}) {
        if (!text.isEmpty())
            buttons << QJsonObject{{QStringLiteral("which"), which}, {QStringLiteral("text"), text}};
        // Counts the empty texts as well, so a button's number tells its action and not its place
        // in the row: with a default and an extra text only, the buttons get 0 and 2, as
        // notifierAction expects.
        ++which;
    }
    // The additional message of a verification notifier goes under "form", that of any other
    // family under "additional"; the other of the two stays empty.
    bool const verification = notifier.family() == kPrlNotifierChatCaptcha;
    return {{QStringLiteral("id"), bar.id},
            {QStringLiteral("family"), notifier.family()},
            {QStringLiteral("title"), notifier.title()},
            {QStringLiteral("message"), notifier.message()},
            {QStringLiteral("icon"), PrlSystemIconProtocol::notifierIconURL(notifier.family(), notifier.identifier()).toString()},
            {QStringLiteral("buttons"), buttons},
            {QStringLiteral("form"), verification ? notifier.additionalMessage() : QString()},
            {QStringLiteral("additional"), verification ? QString() : notifier.additionalMessage()}};
}

void OrvIMHTMLView::addNotifier(PrlNotifierPtr const& notifier)
{
    if (!notifier)
        return;
    // A notifier that already has a bar is only updated, so it does not get a second bar and id.
    auto const known = std::find_if(m_bars.begin(), m_bars.end(), [&](Bar const& bar) { return bar.notifier == notifier; });
    if (known != m_bars.end())
        return updateNotifier(notifier);
    // Ids only count up and are not given out again, so a late click on a removed bar cannot reach
    // a newer one.
    m_bars.append({m_nextBarID++, notifier});
    send(QStringLiteral("addNotifier"), barValue(m_bars.last()));
}

void OrvIMHTMLView::updateNotifier(PrlNotifierPtr const& notifier)
{
    // A notifier without a bar matches nothing, and nothing is sent.
    for (Bar const& bar : m_bars)
        if (bar.notifier == notifier)
            send(QStringLiteral("updateNotifier"), barValue(bar));
}

void OrvIMHTMLView::removeNotifier(PrlNotifierPtr const& notifier)
{
    for (qsizetype i = 0; i < m_bars.size(); ++i)
        if (m_bars[i].notifier == notifier) {
            // The id is read before the bar is removed, as the index then stands for the next bar.
            // Returning at once also ends the loop over the changed list.
            send(QStringLiteral("removeNotifier"), m_bars[i].id);
            m_bars.removeAt(i);
            return;
        }
}

// Settings and the rest -----------------------------------------------------------------------

void OrvIMHTMLView::displayTimeStamps(bool show)
{
    m_showTimeStamps = show;
    send(QStringLiteral("displayTimeStamps"), show);
}

void OrvIMHTMLView::displayUserImages(bool show)
{
    m_showImages = show;
    send(QStringLiteral("displayUserImages"), show);
}

QString OrvIMHTMLView::typingText() const
{
    OrvTranscriptDiscussion* const discussion = m_owner ? m_owner->discussion() : nullptr;
    QList<PrlUserPtr> const participants = discussion ? discussion->participants() : QList<PrlUserPtr>();
    QString const name = participants.isEmpty() ? QString() : PrlPhoneNumberHelpers::displayName(*participants.first());
    // The name is put in after the translation is looked up, so the lookup key stays the same for
    // everyone and a translation may place %@ where it likes. Without participants the name is
    // empty.
    return localized(QStringLiteral("%@ is typing a message...")).replace(QLatin1String("%@"), name);
}

void OrvIMHTMLView::displayFriendIsTyping(bool typing)
{
    // Kept for replay; an empty text tells the page that nobody is typing.
    m_typing = typing;
    send(QStringLiteral("displayFriendIsTyping"), typing ? typingText() : QString());
}

void OrvIMHTMLView::scrollPageUp()
{
    send(QStringLiteral("scrollPageUp"));
}

void OrvIMHTMLView::scrollPageDown()
{
    send(QStringLiteral("scrollPageDown"));
}

void OrvIMHTMLView::performPrintOperation(QString const& pdfPath, std::function<void(bool)> done)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    bool const printed = printAsPages(printer);
    // The callback runs before this method returns, with false if printing failed; an empty
    // function is skipped.
    if (done)
        done(printed);
}

appframe::Menu* OrvIMHTMLView::menuForContext(QUrl const& link, QUrl const& picture, QWidget* parent) const
{
    auto* const menu = new appframe::Menu({}, parent);
    if (link.isValid() && !link.isEmpty()) {
        appframe::MenuItem* const item = menu->addItem(localized(QStringLiteral("Put Link in My Status")), "putLinkInMyStatus:");
        item->setRepresentedObject(link);
    }
    QString userID;
    int cloudType = 0;
    // The reverse of pictureOf: gets the user ID and network back out of the picture's address. A
    // picture that is not a user's adds no item.
    if (PrlSystemIconProtocol::userForURL(picture, &userID, &cloudType)) {
        appframe::MenuItem* const item = menu->addItem(userID, "viewParticipantProfile:");
        item->setRepresentedObject(QVariant::fromValue(PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(userID, cloudType))));
    }
    return menu;
}

void OrvIMHTMLView::pictureDragged(QUrl const& picture) const
{
    QString const text = PrlSystemIconProtocol::stringRepresentationForURL(picture);
    // A picture without a text form leaves the pasteboard as it was.
    if (!text.isEmpty())
        appframe::Pasteboard::general().setString(text);
}

void OrvIMHTMLView::contextMenuEvent(QContextMenuEvent* event)
{
    QWebEngineContextMenuRequest* const request = lastContextMenuRequest();
    // The media address counts only for an image; for other media, or without a request, an empty
    // one is passed on.
    QUrl const picture = request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage ? request->mediaUrl() : QUrl();
    appframe::Menu* const menu = menuForContext(request ? request->linkUrl() : QUrl(), picture, this);
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (request && !request->selectedText().isEmpty())
        menu->addAction(pageAction(QWebEnginePage::Copy));
    // An empty menu is not shown and so would not be closed either; it is deleted here instead.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}
