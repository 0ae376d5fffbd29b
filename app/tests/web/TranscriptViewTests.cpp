// The transcript web view rendered offscreen in the built-in styles: what the page shows, read
// back from its DOM; notifier bars, links and the verification form reaching their owners; the
// replay after a change of style or a renderer restart; hostile transcripts; printing; pictures
// served by the icon addresses.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <vector>

#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Conversations/WebView/OrvIMHTMLView.h"
#include "app/Conversations/WebView/PrlStyleScheme.h"
#include "app/Conversations/WebView/PrlSystemIconProtocol.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/appframe/WebEngineSanitizerOptions.h"
#include "platform/desktop/Workspace.h"


using appframe::test::pumpUntil;

namespace {

// Renders transcripts in a real web engine view and checks the outcome by running scripts in the
// page, reading pixels or inspecting printed files. A Transcript joins a fake owner, its fake
// discussion, a recording workspace and the view; messages enter through the discussion's entries
// with loadTranscript() or one by one with addMessage(), and clicks in the page come back as
// strings recorded by the fakes. The page works asynchronously, so a test waits for the message
// count or polls a condition before it reads. The shared workspace, the friend pictures and the Qt
// message handler are process-wide and are put back after use.
PrlUserPtr user(QString const& id, QString const& name, int cloudType = 0)
{
    PrlUserPtr const made = PrlUser::initWithID(id, cloudType);
    made->setPrettyName(name);
    return made;
}

// Builds a text message from markup. The source decides on which side the page shows it: the
// default, remote, gives an incoming line, and LocalSource an outgoing one. The timestamp is fixed
// so that runs do not differ by the clock.
PrlDiscussionMessagePtr message(PrlUserPtr const& sender, QString const& html, int source = PrlDiscussionMessage::RemoteSource)
{
    auto made = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    made->setSender(sender);
    made->setText(html);
    made->setSource(source);
    made->setTimestamp(1700000000);
    return made;
}

// A discussion whose message HTML is the message's text, recording the page's notifier actions.
struct FakeDiscussion : OrvTranscriptDiscussion {
    QList<PrlUserPtr> people;
    PrlUserPtr me = user("me", "Me");
    QList<OrvTranscriptEntry> entries;
    QStringList actions;

    QList<PrlUserPtr> participants() const override { return people; }
    PrlUserPtr identity() const override { return me; }
    QList<OrvTranscriptEntry> transcript() const override { return entries; }
    // Hands the text over exactly as the test wrote it, with no processing. Whatever filtering the
    // tests observe is therefore done by the view and its page.
    QString messageHTML(PrlDiscussionMessage const& m, bool) const override { return m.text(); }
    // The three handlers record a verb and the notifier's title in order of arrival, so one list
    // comparison shows which button was pressed, on which bar and in which order.
    void handleInlinePromptByPerformingDefaultActionForNotifier(PrlNotifier& n) override { actions << "default " + n.title(); }
    void handleInlinePromptByPerformingAlternateActionForNotifier(PrlNotifier& n) override { actions << "alternate " + n.title(); }
    void handleInlinePromptByPerformingExtraActionForNotifier(PrlNotifier& n) override { actions << "extra " + n.title(); }
};

struct FakeOwner : OrvIMHTMLViewOwner {
    FakeDiscussion talk;
    bool conference = false;
    bool chat = false;
    QStringList requests;
    OrvTranscriptDiscussion* discussion() override { return &talk; }
    bool isShowingDisplayImages() const override { return true; }
    bool isConference() const override { return conference; }
    bool isChat() const override { return chat; }
    void handleURLLoadRequest(QUrl const& url, QList<QPair<QString, QString>> const& fields) override
    {
        // Flattens a request to one string, the address followed by name=value pairs parted by
        // spaces, in the order the form gave them.
        QStringList parts{url.toString()};
        for (auto const& [name, value] : fields)
            parts << name + "=" + value;
        requests << parts.join(' ');
    }
};

// Whether any attribute or inline style of the page names the host: what could make a request
// go there.
QString const namesHost = QStringLiteral(
    "Array.from(document.querySelectorAll('*')).some(e => Array.from(e.attributes).some(a => a.value.includes('%1')) || "
    "(e.style && e.style.cssText.includes('%1')))");

// Knows a picture for ann alone, 8 pixels wide; for other users it returns a null image. The width
// is what the picture test later reads back from the page.
struct FakeFriendPictures : PrlFriendPictures {
    QImage friendIcon(QString const& userID, int, Size) const override
    {
        if (userID != u"ann")
            return {};
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }
};

// A view on a fake owner, shown at a fixed size.
struct Transcript {
    explicit Transcript(bool conference = false)
    {
        // The view already exists when this body runs, since members are built first, but no
        // transcript has been asked for yet, so the owner's answer is in place in time.
        owner.conference = conference;
        view.resize(480, 360);
        // Links opened from the page go to the shared workspace. The recording one notes them, so
        // no browser starts, and the tests can count them. As it is shared by the process, only
        // one Transcript may live at a time.
        platform::desktop::Workspace::setShared(&workspace);
    }
    ~Transcript() { platform::desktop::Workspace::setShared(nullptr); }

    // The value of an expression of the page (run as the embedder, outside the page's policy).
    QVariant eval(QString const& script)
    {
        bool done = false;
        QVariant result;
        // The answer comes through the event loop, so events are pumped until the callback has set
        // the flag. The flag is needed because undefined also arrives as an invalid value.
        view.page()->runJavaScript(script, [&](QVariant const& value) {
            result = value;
            done = true;
        });
        pumpUntil([&] { return done; });
        return result;
    }
    bool waitForMessages(int count)
    {
        // A count of 0 is useful too: it waits for an empty page to be ready. The result is false
        // when 20 seconds pass, which is why callers assert it.
        return pumpUntil([&] { return view.isPageReady() && view.messagesOnPage() == count; }, std::chrono::seconds(20));
    }
    // A missing element yields an empty string where a plain lookup would raise a script error.
    // The selector is put between single quotes, so it must not contain one itself.
    QString text(QString const& selector) { return eval(QStringLiteral("(document.querySelector('%1') || {}).innerText || ''").arg(selector)).toString(); }
    int count(QString const& selector) { return eval(QStringLiteral("document.querySelectorAll('%1').length").arg(selector)).toInt(); }

    // The order of these members matters: the view is given a pointer to the owner, so the owner
    // is built before it and destroyed after it.
    FakeOwner owner;
    platform::desktop::RecordingWorkspace workspace;
    OrvIMHTMLView view{&owner};
};

} // namespace

TEST(TranscriptView, ShowsMessagesParticipantsTopicAndSettings)
{
    Transcript t(true);
    // The markup in the name is deliberate: the checks below expect it letter for letter on the
    // sender's line, in the member list and in the typing notice, while markup in a message body
    // becomes real elements.
    PrlUserPtr const ann = user("ann", "Ann <b>A</b>");
    t.owner.talk.people = {ann, user("bob", "Bob")};
    t.owner.talk.entries = {message(ann, "hello <b>there</b>"), message(t.owner.talk.me, "hi", PrlDiscussionMessage::LocalSource)};
    t.view.loadTranscript();
    ASSERT_TRUE(t.waitForMessages(2));

    t.view.addMessage(message(ann, "line one<br>line two"));
    t.view.setTopic("Plans\nfor today");
    t.view.displayTimeStamps(true);
    t.view.displayUserImages(false);
    t.view.displayFriendIsTyping(true);
    t.view.removeParticipant(t.owner.talk.people[1]);
    ASSERT_TRUE(t.waitForMessages(3));
    // The message count says nothing about the typing notice, so its own state is awaited before
    // it is read.
    pumpUntil([&] { return t.eval("document.getElementById('typing').hidden").toBool() == false; });

    EXPECT_EQ(t.count(".message"), 3);
    EXPECT_EQ(t.text(".message.incoming .sender"), "Ann <b>A</b>");
    EXPECT_EQ(t.eval("document.querySelector('.message .body b').textContent").toString(), "there");
    EXPECT_EQ(t.text(".message.outgoing .body"), "hi");
    EXPECT_EQ(t.count(".message:nth-child(3) .body br"), 1);
    // The topic's line break becomes a br element, since a plain newline would be shown as a
    // space.
    EXPECT_EQ(t.eval("document.getElementById('topic').innerHTML").toString(), "Plans<br>for today");
    EXPECT_EQ(t.count("#participants .participant"), 1);
    EXPECT_EQ(t.text("#participants .name"), "Ann <b>A</b>");
    EXPECT_TRUE(t.eval("document.getElementById('participants').hidden").toBool()) << "the window lists the members, not the page";
    EXPECT_TRUE(t.eval("document.body.classList.contains('timestamps') && document.body.classList.contains('no-pictures')").toBool());
    EXPECT_TRUE(t.text("#typing").contains("Ann <b>A</b>"));
    EXPECT_EQ(t.eval("document.querySelector('.message .picture').getAttribute('src')").toString(), "x-orvaneicon://user/small/0/ann");

    // The page reaches the discussion's and the messages' exposed methods, nothing else.
    t.eval("window.message.plainText(0).then(v => window.readBack = v);"
           "discussion.participants().then(v => window.people = v.length)");
    pumpUntil([&] { return t.eval("window.people").isValid() && t.eval("window.readBack").isValid(); });
    EXPECT_EQ(t.eval("window.readBack").toString(), "hello <b>there</b>");
    // Still two, although the page lists one member: removeParticipant() changed the view, while
    // this call asks the discussion, whose list was not touched.
    EXPECT_EQ(t.eval("window.people").toInt(), 2);
    EXPECT_EQ(t.eval("typeof discussion.sendTextMessage").toString(), "undefined");

    // A formatted message keeps the fonts and colours that its processed text carries.
    t.view.addMessage(message(ann, "<span style=\"font-weight: bold; color: #ff0000\">red</span>"));
    ASSERT_TRUE(t.waitForMessages(4));
    EXPECT_EQ(t.eval("getComputedStyle(document.querySelector('.message:nth-child(4) .body span')).color").toString(), "rgb(255, 0, 0)");
}

// A text message's number is grouped in the transcript as in the window's title, for the sender
// of each line as for the typing notice; a name the user gave stays.
TEST(TranscriptView, ANumbersLinesAreShownUnderItsNumberGroupedAsInTheTitle)
{
    // The first sender has no name of his own, so his number is shown in groups; the second has
    // been named Ann, and the name wins over the number.
    struct Case {
        PrlUserPtr sender;
        QString shown;
    } const cases[] = {
        {PrlUser::initWithID("+33612345678", 0), "+33 6 12 34 56 78"},
        {user("+33612345670", "Ann"), "Ann"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        Transcript t;
        t.owner.talk.people = {c.sender};
        t.owner.talk.entries = {message(c.sender, "bonjour")};
        t.view.loadTranscript();
        ASSERT_TRUE(t.waitForMessages(1));
        t.view.displayFriendIsTyping(true);
        pumpUntil([&] { return t.eval("document.getElementById('typing').hidden").toBool() == false; });
        EXPECT_EQ(t.text(".message.incoming .sender"), c.shown);
        EXPECT_TRUE(t.text("#typing").startsWith(c.shown + " is typing")) << t.text("#typing").toStdString();
    }
}

// The page's console as the transcript logs it (parlane.transcript), read while it lives.
struct PageConsole {
    // Qt's message handler is a plain function that can carry no state, so the list and the
    // earlier handler have to be reachable through static members. One PageConsole may live at a
    // time.
    static inline QStringList* lines = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList read;
    PageConsole()
    {
        lines = &read;
        // Lines of the transcript's log category are kept; others go on to the handler installed
        // before, so ordinary test output is not lost.
        previous = qInstallMessageHandler([](QtMsgType type, QMessageLogContext const& context, QString const& message) {
            if (qstrcmp(context.category, transcriptLog().categoryName()) == 0)
                lines->append(message);
            else if (previous)
                previous(type, context, message);
        });
    }
    ~PageConsole()
    {
        // The earlier handler goes back first. Were the pointer cleared before that, a line logged
        // in between would be appended through a null pointer.
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
    QStringList refusals() const { return read.filter(QStringLiteral("Content Security Policy")); }
};

TEST(TranscriptView, AMessagesOwnFontsAndColoursShowWithoutTrippingThePagesPolicy)
{
    // Declared before the transcript so that it listens from the page's first load and is still
    // there when the view is destroyed.
    PageConsole console;
    Transcript t;
    PrlUserPtr const ann = user("ann", "Ann");
    t.owner.talk.people = {ann};
    t.view.loadTranscript();
    ASSERT_TRUE(t.waitForMessages(0));
    // Each row is one message: its markup, the styled element to look up in the body, the computed
    // property to ask for and the value the browser must report. The rows vary quoting, letter
    // case and the older font element, because a style has to be found in all these spellings.
    struct Case {
        char const* html;
        char const* selector;  // of the styled element in the message's body
        char const* property;
        char const* shows;
    } const cases[] = {
        {"<span style=\"font-weight: bold; color: #ff0000; font-family: 'DejaVu Serif'; font-size: 14pt\">red</span>", "span", "color",
         "rgb(255, 0, 0)"},
        {"<span style=\"font-weight: bold; color: #ff0000; font-family: 'DejaVu Serif'; font-size: 14pt\">red</span>", "span",
         "fontFamily", "\"DejaVu Serif\""},
        {"<A STYLE='font-style: italic' title=\"a style=b > c\">slanted</A>", "a", "fontStyle", "italic"},
        {"<b title=x style=color:#00ff00>bare</b>", "b", "color", "rgb(0, 255, 0)"},
        {"<font face=\"DejaVu Sans Mono\" color=\"#0000ff\">mono</font>", "font", "color", "rgb(0, 0, 255)"},
    };
    int n = 0;
    for (Case const& c : cases)
        t.view.addMessage(message(ann, QString::fromUtf8(c.html)));
    ASSERT_TRUE(t.waitForMessages(std::size(cases)));
    for (Case const& c : cases) {
        ++n;
        // nth-child counts from 1 and the messages stand in the order of the rows, so n is raised
        // before it is used.
        QString const styled = QStringLiteral("document.querySelector('.message:nth-child(%1) .body %2')").arg(n).arg(c.selector);
        EXPECT_EQ(t.eval(QStringLiteral("getComputedStyle(%1).%2").arg(styled, c.property)).toString(), QString::fromUtf8(c.shows)) << c.html;
    }
    EXPECT_EQ(t.eval("document.querySelector('.message:nth-child(3) .body a').title").toString(), "a style=b > c")
        << "an attribute's value is left as it was";
    // Neither a helper attribute nor a style with an address in it may be left in the transcript
    // once the messages are shown.
    EXPECT_EQ(t.count("#transcript [data-prl-style], #transcript [style*=url]"), 0);
    EXPECT_TRUE(console.refusals().isEmpty()) << console.refusals().join(u'\n').toStdString();

    // The console reaches the log: a style attribute set as one is refused and the refusal read.
    t.eval("console.info('probe'); document.createElement('div').setAttribute('style', 'color: red')");
    EXPECT_TRUE(pumpUntil([&] { return !console.refusals().isEmpty(); })) << console.read.join(u'\n').toStdString();
    EXPECT_FALSE(console.read.filter(QStringLiteral("probe")).isEmpty());
}

TEST(TranscriptView, NotifierBarButtonsReachTheDiscussionByTheirNumber)
{
    Transcript t;
    auto const offer = PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, "Offer", "Ann sends <i>a.txt</i>", "Accept", "accept:",
                                                       "Decline", "decline:", nullptr);
    auto const other = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "Other", "second");
    t.view.addNotifier(offer);
    t.view.addNotifier(other);
    ASSERT_TRUE(t.waitForMessages(0));
    // Notifier bars are not messages, so waiting for zero messages only tells that the page is
    // ready; the bars are awaited by their own count.
    pumpUntil([&] { return t.count(".bar") == 2; });
    EXPECT_EQ(t.text("#bar-1 .text"), "Ann sends <i>a.txt</i>");
    EXPECT_EQ(t.count("#bar-1 button"), 2);

    // The second button is pressed before the first, so the expected order is alternate, then
    // default. Number 77 belongs to no bar and must do nothing. The text '2' is taken as the
    // number 2 and reaches the second notifier; being sent after 77, it also shows that 77 had its
    // turn without adding an entry.
    t.eval("document.querySelectorAll('#bar-1 button')[1].click(); document.querySelectorAll('#bar-1 button')[0].click();"
           "discussion.handleInlinePromptByPerformingDefaultActionForNotifier(77);"
           "discussion.handleInlinePromptByPerformingDefaultActionForNotifier('2')");
    pumpUntil([&] { return t.owner.talk.actions.size() >= 3; });
    EXPECT_EQ(t.owner.talk.actions, (QStringList{"alternate Offer", "default Offer", "default Other"}));

    // The bar keeps its number when its notifier is updated: it is still bar-1 afterwards, with
    // the new title, while the other bar is removed.
    offer->setTitle("Offer (again)");
    t.view.updateNotifier(offer);
    t.view.removeNotifier(other);
    pumpUntil([&] { return t.count(".bar") == 1 && t.text("#bar-1 .title") == "Offer (again)"; });
    EXPECT_EQ(t.count(".bar"), 1);
    EXPECT_EQ(t.text("#bar-1 .title"), "Offer (again)");
}

TEST(TranscriptView, LinksOpenInTheBrowserAndTheVerificationFormGoesToTheOwner)
{
    Transcript t;
    PrlUserPtr const ann = user("ann", "Ann");
    t.owner.talk.entries = {message(ann, "see <a href=\"https://example.invalid/page?a=1\">this</a>")};
    t.view.loadTranscript();
    auto const verification = PrlNotifier::notifierWithFamily(kPrlNotifierChatCaptcha, "User Verification Required", "enter");
    // The form carries two hidden fields, a text field for the answer and a submit button without
    // a name. The first value is written with an entity, so the owner has to receive q&1, and the
    // nameless button must add no field.
    verification->setAdditionalMessage(
        "<form action=\"http://verify.invalid/captcha1\" id=\"form\" method=\"post\" accept-charset=\"utf-8\">\n\t"
        "<img class=\"captcha\" src=\"http://verify.invalid/q.png\" />\n\t<input type=\"hidden\" name=\"question\" value=\"q&amp;1\" />\n\t"
        "<input type=\"hidden\" name=\".intl\" value=\"en_US\" />\n\t<input type=\"text\" name=\"answer\" id=\"answer\" value=\"\" />\n\t"
        "<input type=\"submit\" id=\"submit\" value=\"Submit\" />\n</form>\n");
    t.view.addNotifier(verification);
    ASSERT_TRUE(t.waitForMessages(1));
    pumpUntil([&] { return t.count("#answer") == 1; });

    // Kept to show later that neither the link nor the form made the view itself go to another
    // address.
    QUrl const before = t.view.url();
    // Both ways out are used in one script: the link has to reach the workspace, and the form the
    // owner. The typed answer contains a space to show that the value arrives as entered.
    t.eval("document.querySelector('.message a').click();"
           "document.getElementById('answer').value = 'xk4 p'; document.getElementById('submit').click()");
    pumpUntil([&] { return !t.workspace.requests.isEmpty() && !t.owner.requests.isEmpty(); });
    ASSERT_EQ(t.workspace.requests.size(), 1);
    EXPECT_EQ(t.workspace.requests[0].target, "https://example.invalid/page?a=1");
    EXPECT_EQ(t.owner.requests, QStringList{"http://verify.invalid/captcha1 question=q&1 .intl=en_US answer=xk4 p"});
    EXPECT_EQ(t.view.url(), before);
    EXPECT_EQ(t.count(".message"), 1);  // the page did not navigate

    // A form elsewhere than the verification server's "captcha1" is dropped.
    t.eval("transcriptHost.submitForm('http://verify.invalid/other', [['a', 'b']])");
    t.eval("transcriptHost.openLink('javascript:alert(1)'); transcriptHost.openLink('file:///etc/passwd')");
    // One more round trip to the page, which leaves the calls above time to reach the host before
    // the counts are found unchanged.
    t.eval("document.title");
    EXPECT_EQ(t.owner.requests.size(), 1);
    EXPECT_EQ(t.workspace.requests.size(), 1);
}

// Nothing a peer or a room sends runs in the page, names a host to load from (the page's policy
// is tested with the style scheme), or leaves the allowed markup; what it says is still shown as
// text.
TEST(TranscriptView, HostileTranscriptsRunNothing)
{
    struct Case {
        char const* html;
        char const* shows;
        // Each row has a host name of its own, so when a check finds one left in the page, the
        // name tells which markup let it through. A null pointer marks rows that name no host.
        char const* host;  // a host the page must not name
    };
    // The second column is the text left when the markup is gone. For the form it is goformed: the
    // button's caption stays as text in front of the word that follows the form.
    Case const cases[] = {
        {"<script>window.canary=1</script>plain", "plain", nullptr},
        {"<img src=\"https://evil1.invalid/x.png\" onerror=\"window.canary=1\" onload=\"window.canary=1\">", "", "evil1.invalid"},
        {"<b onmouseover=\"window.canary=1\" style=\"color:red;background:url(https://evil2.invalid/b)\">bold</b>", "bold", "evil2.invalid"},
        {"<a href=\"javascript:window.canary=1\">js link</a>", "js link", nullptr},
        {"<a href=\"file:///etc/passwd\">file link</a>", "file link", nullptr},
        {"<style>body{background:url(https://evil3.invalid/s)}</style>styled", "styled", "evil3.invalid"},
        {"<iframe src=\"https://evil4.invalid/\"></iframe>framed", "framed", "evil4.invalid"},
        {"<svg><script>window.canary=1</script></svg><math><mi>x</mi></math>svg", "svg", nullptr},
        {"<link rel=stylesheet href=\"https://evil5.invalid/l.css\">linked", "linked", "evil5.invalid"},
        {"<form action=\"https://evil6.invalid/\"><input name=a value=b><button>go</button></form>formed", "goformed", "evil6.invalid"},
        {"<img src=x-prlstyle://s1/../../etc/passwd><object data=\"https://evil7.invalid/o\"></object>object", "object", "evil7.invalid"},
        {"<p>[Notification: <img src=\"https://evil8.invalid/n\" onerror=\"window.canary=1\">]</p>", "[Notification: ]", "evil8.invalid"},
    };
    Transcript t(true);
    PrlUserPtr const mallory = user("mallory", "<img src=x onerror=\"window.canary=1\">Mallory");
    t.owner.talk.people = {mallory};
    int n = 0;
    for (Case const& c : cases)
        t.view.addMessage(message(mallory, QString::fromUtf8(c.html)));
    // The topic uses a ninth host, apart from those of the rows, and is expected as literal text,
    // tags included, just as the sender's name and the bar's title are.
    t.view.setTopic("[Notification: <img src=\"https://evil9.invalid/t\" onerror=\"window.canary=1\">]");
    t.view.addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "<script>window.canary=1</script>Title", "<b>bar</b>"));
    ASSERT_TRUE(t.waitForMessages(std::size(cases)));
    // Handlers and script addresses act only when they are triggered, so the events are fired and
    // the links clicked before the canary is looked for.
    t.eval("document.querySelectorAll('.message b, .message a').forEach(e => { e.dispatchEvent(new MouseEvent('mouseover')); e.click(); })");
    t.eval("discussion.handleInlinePromptByPerformingDefaultActionForNotifier(424242)");
    // Every picture the page holds has loaded or failed, so any request it made has been made.
    EXPECT_TRUE(pumpUntil([&] { return t.eval("Array.from(document.images).every(i => i.complete)").toBool(); }));

    EXPECT_FALSE(t.eval("'canary' in window").toBool());
    EXPECT_TRUE(t.owner.talk.actions.isEmpty());
    EXPECT_TRUE(t.workspace.requests.isEmpty());
    // Counted over the whole transcript, so that an element moved out of its message's body is
    // noticed too.
    EXPECT_EQ(t.count("#transcript script, #transcript style, #transcript iframe, #transcript svg, #transcript form, #transcript object"), 0);
    EXPECT_EQ(t.count("#transcript [onerror], #transcript [onload], #transcript [onmouseover]"), 0);
    // Links with a script or file address keep their text but lose the href, so a click leads
    // nowhere.
    EXPECT_EQ(t.eval("Array.from(document.querySelectorAll('#transcript a')).filter(a => a.hasAttribute('href')).length").toInt(), 0);
    for (Case const& c : cases) {
        ++n;
        EXPECT_EQ(t.text(QStringLiteral(".message:nth-child(%1) .body").arg(n)), QString::fromUtf8(c.shows)) << c.html;
        if (c.host) {
            EXPECT_FALSE(t.eval(namesHost.arg(QString::fromUtf8(c.host))).toBool()) << c.html;
        }
    }
    // A style is filtered by declaration and not dropped as a whole: the colour of the third row
    // stays while its background, which names an address, goes.
    EXPECT_EQ(t.eval("document.querySelector('.message:nth-child(3) b').style.cssText").toString(), "color: red;");
    EXPECT_EQ(t.text(".message .sender"), "<img src=x onerror=\"window.canary=1\">Mallory");
    EXPECT_EQ(t.text("#topic"), "[Notification: <img src=\"https://evil9.invalid/t\" onerror=\"window.canary=1\">]");
    EXPECT_EQ(t.text(".bar .title"), "<script>window.canary=1</script>Title");
    EXPECT_FALSE(t.eval(namesHost.arg("evil9.invalid")).toBool());
}

// Messages that arrive together are parsed together, yet each shows what it would alone:
// formatting left open ends with its message, and markup that swallows what follows it or names
// the parse's own wrapping sends its batch through one message at a time.
TEST(TranscriptView, EachMessagesMarkupStaysInItsMessage)
{
    // The second message of each batch is the witness: it has to look as it would alone, whatever
    // the first one left open.
    struct Case {
        char const* html;
        char const* shows;  // the body's markup
    };
    // The expected bodies are the markup after parsing. The open b is closed at the end of its
    // message, the textarea goes and leaves its text, and an attribute whose quote never ends
    // takes the rest of its own message with it, which leaves an empty body.
    std::vector<std::vector<Case>> const batches = {
        {{"<b>left open", "<b>left open</b>"}, {"plain <i>after</i>", "plain <i>after</i>"}},
        {{"<textarea>swallows", "swallows"}, {"next <b>one</b>", "next <b>one</b>"}},
        {{"<b title=\"unclosed>quote", ""}, {"<i>after</i> the quote", "<i>after</i> the quote"}},
        {{"</template><template>escape", ""}, {"<b>own</b>", "<b>own</b>"}},
    };
    Transcript t;
    PrlUserPtr const ann = user("ann", "Ann");
    t.owner.talk.people = {ann};
    t.view.loadTranscript();
    ASSERT_TRUE(t.waitForMessages(0));
    int n = 0;
    for (std::vector<Case> const& batch : batches) {
        // No events are pumped between these calls, so the messages of a batch are still waiting
        // together when the page takes them.
        for (Case const& c : batch)
            t.view.addMessage(message(ann, QString::fromUtf8(c.html)));
        // Waiting here keeps the batches apart; without it, messages of the next batch could join
        // this one and change what is tested. n still holds the count of the batches before.
        ASSERT_TRUE(t.waitForMessages(n + int(batch.size())));
        for (Case const& c : batch) {
            ++n;
            EXPECT_EQ(t.eval(QStringLiteral("document.querySelector('.message:nth-child(%1) .body').innerHTML").arg(n)).toString(),
                      QString::fromUtf8(c.shows))
                << c.html;
        }
    }
}

// Each line takes its own direction: a Hebrew or Arabic line, even one that starts with a number or
// ends in a question mark, reads right to left in the left-to-right page, an English one left to
// right; the sender's name and the time keep the page's direction.
TEST(TranscriptView, EachMessageBodyTakesTheDirectionOfItsOwnText)
{
    // The expected directions follow the first character that has a strong direction. Digits have
    // none, so the line starting with 3 is decided by the Hebrew word after it, and 12:30, with no
    // letter at all, stays left to right.
    struct Case {
        char const* text;
        char const* direction;
    };
    std::vector<Case> const cases = {
        {"שלום, מה שלומך?", "rtl"},
        {"مرحبا، كيف حالك؟", "rtl"},
        {"3 ימים ב-Paris?", "rtl"},
        {"Hello, שלום?", "ltr"},
        {"12:30", "ltr"},
    };
    Transcript t;
    // The name is in Hebrew on purpose: its element must still report the page's direction, unlike
    // the body next to it.
    PrlUserPtr const dan = user("dan", "דן");
    t.owner.talk.people = {dan};
    for (Case const& c : cases)
        t.owner.talk.entries << message(dan, QString::fromUtf8(c.text));
    t.view.loadTranscript();
    ASSERT_TRUE(t.waitForMessages(int(cases.size())));
    for (int i = 0; i < int(cases.size()); ++i) {
        // Only the beginning of a script expression: the quote and the bracket stay open, and each
        // use below closes them after adding its own class, as in .body').
        QString const message = QStringLiteral("document.querySelector('.message:nth-child(%1) ").arg(i + 1);
        EXPECT_EQ(t.eval(QStringLiteral("getComputedStyle(%1.body')).direction").arg(message)).toString(), cases[i].direction) << cases[i].text;
        EXPECT_EQ(t.eval(QStringLiteral("getComputedStyle(%1.sender')).direction").arg(message)).toString(), "ltr") << cases[i].text;
        EXPECT_EQ(t.eval(QStringLiteral("getComputedStyle(%1.time')).direction").arg(message)).toString(), "ltr") << cases[i].text;
    }
}

TEST(TranscriptView, PicturesComeFromTheIconAddresses)
{
    // The source of pictures is shared by the process, so it is set before the page asks for any
    // and taken away again below.
    PrlSystemIconProtocol::setFriendPictures(std::make_shared<FakeFriendPictures>());
    Transcript t;
    t.owner.talk.entries = {message(user("ann", "Ann"), "with picture"), message(user("bob", "Bob"), "without")};
    t.view.loadTranscript();
    ASSERT_TRUE(t.waitForMessages(2));
    // Gives one number for each picture: -1 while it is loading, otherwise its natural width,
    // which is 0 for a picture that could not be loaded. The result 8,0 thus means that ann's
    // picture came and bob's did not.
    QString const loaded = "Array.from(document.querySelectorAll('.message .picture')).map(i => i.complete ? i.naturalWidth : -1).join(',')";
    pumpUntil([&] { return !t.eval(loaded).toString().contains("-1"); });
    EXPECT_EQ(t.eval(loaded).toString(), "8,0");
    PrlSystemIconProtocol::setFriendPictures(nullptr);

    // Dragging a picture puts its text form on the pasteboard; its menu names the user.
    t.view.pictureDragged(QUrl("x-orvaneIcon://user/small/0/ann"));
    EXPECT_EQ(appframe::Pasteboard::general().string(), "ann");
    // The menu belongs to the caller, hence the unique_ptr. One item comes from the link and one
    // from the picture, whose address alone is enough to name the user carl.
    std::unique_ptr<appframe::Menu> const menu(t.view.menuForContext(QUrl("https://example.invalid/"), QUrl("x-orvaneIcon://chatUser/carl")));
    ASSERT_EQ(menu->items().size(), 2);
    EXPECT_EQ(menu->items()[0]->action(), "putLinkInMyStatus:");
    EXPECT_EQ(menu->items()[0]->representedObject().toUrl(), QUrl("https://example.invalid/"));
    EXPECT_EQ(menu->items()[1]->representedObject().value<PrlUserPtr>()->userID(), "carl");
}

TEST(TranscriptView, PrintsAndShowsEachBuiltInStyle)
{
    ScratchFolder scratch;
    struct Case {
        char const* style;
        QColor sender;  // the colour of an incoming sender's name
    };
    // The two colours differ clearly, so finding the right one also shows that the chosen style is
    // in force and not the other.
    Case const cases[] = {{"Default", QColor("#1f5fbf")}, {"Simple", QColor("#b00020")}};
    for (Case const& c : cases) {
        Transcript t;
        t.view.setStyle(PrlStyleController::sharedController().styleWithName(c.style));
        PrlUserPtr const ann = user("ann", "Annabelle Longname");
        for (int i = 0; i < 6; ++i)
            t.view.addMessage(message(ann, QStringLiteral("message number %1 with some words").arg(i)));
        ASSERT_TRUE(t.waitForMessages(6)) << c.style;
        // The widget must be shown before it can be grabbed with its painted content.
        t.view.show();
        auto const senderPixels = [&] {
            QImage const shot = t.view.grab().toImage();
            int found = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    QColor const p = shot.pixelColor(x, y);
                    // A pixel counts when its three channel differences add up to less than 60,
                    // which allows for smoothed edges. Against #1f5fbf, that is 31, 95, 191, the
                    // pixel 41, 105, 201 is off by 30 and counts; 61, 115, 201 is off by exactly
                    // 60 and does not.
                    found += std::abs(p.red() - c.sender.red()) + std::abs(p.green() - c.sender.green()) + std::abs(p.blue() - c.sender.blue()) < 60;
                }
            return found;
        };
        // Painting follows some time after the messages are in the page, so the picture is taken
        // again until enough pixels of the colour appear.
        EXPECT_TRUE(pumpUntil([&] { return senderPixels() > 30; }, std::chrono::seconds(5))) << c.style << ": the senders' names show";

        // Without the tool only the printing half is left out; the loop goes on, so the screen
        // check still runs for the next style.
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            continue;
        QString const pdf = scratch.path(QString::fromUtf8(c.style) + ".pdf");
        bool finished = false, written = false;
        t.view.performPrintOperation(pdf, [&](bool ok) {
            written = ok;
            finished = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return finished; }, std::chrono::seconds(30)));
        ASSERT_TRUE(written);
        QProcess render;
        // With -singlefile the tool adds no page number to the name it is given, so the picture is
        // found under the style's name plus .png. A resolution of 40 is enough to tell text from
        // blank paper.
        render.start("pdftoppm", {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf, scratch.path(c.style)});
        ASSERT_TRUE(render.waitForFinished(30000));
        QImage const page(scratch.path(QString::fromUtf8(c.style) + ".png"));
        ASSERT_FALSE(page.isNull());
        // Pixels darker than middle grey are counted. A blank page has none, so more than 50 of
        // them show that something was printed.
        int dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        EXPECT_GT(dark, 50) << c.style << ": the printed page shows the transcript";
    }
}

// A transcript longer than a page prints as one tall image cut into as many pages as its height
// needs, and the view gets its size and scroll position back.
TEST(TranscriptView, PrintsALongTranscriptOnSeveralPagesAndRestoresTheView)
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo (Debian package poppler-utils) is not installed";
    ScratchFolder scratch;
    Transcript t;
    PrlUserPtr const ann = user("ann", "Ann");
    for (int i = 0; i < 80; ++i)
        t.view.addMessage(message(ann, QStringLiteral("line %1 of a transcript long enough for several printed pages").arg(i)));
    ASSERT_TRUE(t.waitForMessages(80));
    t.view.show();
    // The transcript keeps to its end while it is filled: it is scrolled up once it has settled.
    ASSERT_TRUE(pumpUntil([&] {
        // The scroll is repeated at each try because the transcript may still jump to its end
        // after an earlier one; the wait is over when position 400 is reported.
        t.eval("window.scrollTo(0, 400)");
        return t.view.page()->scrollPosition().y() == 400;
    }));
    QSize const size = t.view.size();

    QString const pdf = scratch.path("long.pdf");
    bool written = false;
    t.view.performPrintOperation(pdf, [&](bool ok) { written = ok; });
    // Checked with no waiting in between: this print is expected to have called back before the
    // function returns.
    ASSERT_TRUE(written);
    EXPECT_EQ(t.view.size(), size);
    // The scroll position is reported by the renderer and may lag behind, so it is polled, while
    // the widget's size above can be compared at once.
    EXPECT_TRUE(pumpUntil([&] { return t.view.page()->scrollPosition().y() == 400; }));

    // The page box of the default paper with 24-point margins, and the document laid out at its width.
    QPrinter printer;
    // The margins must equal those used for printing, or the box, and with it the expected number
    // of pages, would come out differently.
    printer.setPageMargins(QMarginsF(24, 24, 24, 24), QPageLayout::Point);
    QRectF const box = printer.pageLayout().paintRect(QPageLayout::Point);
    t.view.resize(int(box.width()), int(box.height()));
    // The page takes the new size later than the widget. Its height means something only when its
    // own width has reached that of the box, because the width decides where lines wrap.
    ASSERT_TRUE(pumpUntil([&] { return t.eval("window.innerWidth").toInt() == int(box.width()); }));
    int const pages = appframe::pagesForHeight(t.eval("document.documentElement.scrollHeight").toDouble(), box.height());
    // With a single page the test would say nothing about cutting, so the text has to need at
    // least two.
    ASSERT_GE(pages, 2);

    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    QString const report = QString::fromUtf8(info.readAllStandardOutput());
    // The newline in the pattern ends the number. Without it, an expected 2 would also be found in
    // a report of 20 pages.
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << report.toStdString();
}

// A page that does not load (here one too big to serve) loses nothing: the transcript shows once
// a page comes.
TEST(TranscriptView, APageThatNeverLoadsLosesNothing)
{
    ScratchFolder scratch;
    QDir().mkpath(scratch.path("Huge.prlStyle"));
    QFile sheet(scratch.path("Huge.prlStyle/main.css"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    QFile page(scratch.path("Huge.prlStyle/chatscape.html"));
    // One byte over the largest size served is enough to have the page refused. resize() sets the
    // length without any content being written.
    ASSERT_TRUE(page.open(QIODevice::WriteOnly) && page.resize(PrlStyleScheme::maximumFileSize + 1));
    PrlStylePtr const huge = PrlStyle::initWithURL(scratch.path("Huge.prlStyle"));
    ASSERT_TRUE(huge);

    Transcript t;
    bool finished = false;
    // Other pages may finish loading in the same view, so only a finish at the big page's own
    // address counts. Whether the load succeeded is ignored, as its end is all that is awaited.
    QObject::connect(t.view.page(), &QWebEnginePage::loadFinished, [&](bool) { finished = t.view.url() == PrlStyleScheme::pageURL(huge); });
    t.view.setStyle(huge);
    PrlUserPtr const ann = user("ann", "Ann");
    t.view.addMessage(message(ann, "kept"));
    t.view.setTopic("kept too");
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_FALSE(t.view.isPageReady());
    // This message arrives when the load has already ended without a ready page, the other one
    // before it; both have to appear after the change of style.
    t.view.addMessage(message(ann, "also kept"));

    t.view.setStyle(PrlStyle::defaultStyle());
    ASSERT_TRUE(t.waitForMessages(2));
    EXPECT_EQ(t.text(".message:last-child .body"), "also kept");
}

// Last in the file: after a renderer has been killed, the engine (Qt 6.4) may leave the bridge's
// script out of pages that later views of the same process load.
TEST(TranscriptView, CallsBeforeTheLoadAStyleChangeAndARendererRestartAllShowTheTranscript)
{
    Transcript t(true);
    PrlUserPtr const ann = user("ann", "Ann");
    t.owner.talk.people = {ann};
    // Message, topic and bar are handed over before any page is ready, so the view has to hold
    // them and replay them when one is.
    t.view.addMessage(message(ann, "before the page"));
    t.view.setTopic("kept topic");
    t.view.addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "Bar", "kept bar"));
    ASSERT_TRUE(t.waitForMessages(1));
    EXPECT_EQ(t.text("#topic"), "kept topic");
    t.view.addMessage(message(ann, "second"));
    ASSERT_TRUE(t.waitForMessages(2));

    // The view's style is bound to a registry's current style, as the discussion views bind it.
    PrlStyleController styles(PrlStylePlaces::standard(), QStringLiteral("Default"), {});
    // The binding is declared after both objects it ties together, so it is destroyed before
    // either of them.
    std::unique_ptr<QObject> const binding(appframe::bindProperty(&t.view, "style", &styles, "currentStyle"));
    ASSERT_TRUE(binding);
    styles.setCurrentStyleName("Simple");
    ASSERT_EQ(t.view.style()->name(), "Simple");
    // Added right after the change of style, with no events pumped, so the new page cannot be
    // ready yet. The message has to show exactly once: a count of 2 would mean it was lost, and 4
    // that it was both replayed and added.
    t.view.addMessage(message(ann, "while loading"));
    ASSERT_TRUE(t.waitForMessages(3));
    // The font tells the two styles apart and proves that the page now shown is the new one.
    EXPECT_TRUE(t.eval("getComputedStyle(document.body).fontFamily").toString().contains("monospace"));
    EXPECT_EQ(t.text("#topic"), "kept topic");
    EXPECT_EQ(t.count(".bar"), 1);
    EXPECT_EQ(t.count("#participants .participant"), 1);

    qint64 const pid = t.view.page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    // A mark that lives only in this page's window. Its absence after the restart shows that the
    // transcript was replayed into a new page.
    t.eval("window.marker = 1");
    ::kill(pid_t(pid), SIGKILL);
    // Both conditions are needed: just after the kill the view may still call itself ready, and a
    // new process may exist before its page is.
    ASSERT_TRUE(pumpUntil([&] { return t.view.page()->renderProcessPid() != pid && t.view.isPageReady(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(t.waitForMessages(3));
    EXPECT_FALSE(t.eval("window.marker === 1").toBool());
    EXPECT_EQ(t.text(".message:last-child .body"), "while loading");
}
