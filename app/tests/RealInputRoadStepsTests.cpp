// The demo's road beyond the messages, driven as a user drives it on the real program under a
// private X server: a file sent to echo from its context menu comes back through the file panels,
// an 800 MB one sent from the conversation's toolbar comes back with a moving bar (echo's sending
// held where the test says) and its Stop ends it at once,
// wanderer's webcam opens from its context menu and moves, and a call to echo from the
// conversation's toolbar connects and ends with the End button, a test call meanwhile finds echo
// busy, and a number that no one has, dialled on the dial pad, ends at once with an alert. Each picture is checked by what it shows.

#include "app/tests/RealInputFixture.h"

#include <QFile>
#include <QSet>

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputRoadSteps : public RealInput {
protected:
    void SetUp() override
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        friends = rows(3, 0);
        ASSERT_TRUE(friends.contains(QStringLiteral("echo")) && friends.contains(QStringLiteral("wanderer")))
            << "the friend list never showed the demo friends";
    }

    // A right click on the friend's row and a click on the item of the menu that opens.
    void chooseFromContextMenu(QString const& name, QString const& item)
    {
        activate(QStringLiteral("Friends"));
        qsizetype const mark = lines.size();
        click(friends.value(name), 3);
        QPoint const at = centreOf(QStringLiteral("menu"), item, mark);
        ASSERT_FALSE(HasFailure()) << item.toStdString() << " is not in " << name.toStdString() << "'s menu";
        click(at);
    }

    // The lines reported after the first `from` that match, each as its match.
    QList<QRegularExpressionMatch> matching(QString const& pattern, qsizetype from) const
    {
        QRegularExpression const wanted(QStringLiteral("^") + pattern + QStringLiteral("$"));
        QList<QRegularExpressionMatch> found;
        for (qsizetype at = from; at < lines.size(); ++at)
            if (QRegularExpressionMatch const match = wanted.match(lines[at]); match.hasMatch())
                found << match;
        return found;
    }

    // How many pictures the webcam window with that title has drawn.
    int picturesDrawn(QString const& title) const
    {
        QList<QRegularExpressionMatch> const drawn =
            matching(QStringLiteral("pictures \"") + QRegularExpression::escape(title) + QStringLiteral("\" (\\d+)"), 0);
        return drawn.isEmpty() ? 0 : drawn.last().captured(1).toInt();
    }

    // A row of the File Transfers window as it was reported last: its status line, its bar's
    // value (-1 while it shows none) and its Stop button (null while it has none).
    struct TransferRow {
        QString status;
        int bar = -1;
        QRect stop;
    };
    QList<TransferRow> transferRows() const
    {
        QList<TransferRow> shown;
        qsizetype at = lines.size() - 1;
        while (at >= 0 && !lines[at].startsWith(u"transfers "))
            --at;
        if (at < 0)
            return shown;
        int const count = lines[at].mid(10).toInt();
        QRegularExpression const row(QStringLiteral("^(transfer|transferBar|transferStop) \"[^\"]*\" (.*)$"));
        for (++at; at < lines.size(); ++at) {
            QRegularExpressionMatch const m = row.match(lines[at]);
            if (!m.hasMatch())
                continue;
            if (m.captured(1) == u"transfer") {
                if (shown.size() == count)
                    break;
                shown.append({m.captured(2), -1, {}});
            } else if (!shown.isEmpty() && m.captured(1) == u"transferBar") {
                shown.last().bar = m.captured(2).toInt();
            } else if (!shown.isEmpty()) {
                QStringList const xywh = m.captured(2).split(u' ');
                shown.last().stop = QRect(xywh.value(0).toInt(), xywh.value(1).toInt(), xywh.value(2).toInt(), xywh.value(3).toInt());
            }
        }
        return shown;
    }

    // The status lines of the File Transfers window's rows as it reported them last.
    QStringList transfers() const
    {
        QStringList shown;
        for (TransferRow const& row : transferRows())
            shown << row.status;
        return shown;
    }

    // Accept on echo's offer of the copy of a file sent to it, once it came within the bound after
    // the first `from` lines, and the folder typed into the destination panel that opens.
    void acceptEchosCopyInto(QString const& folder, qsizetype from, QString const& screenshotName,
                             std::chrono::milliseconds bound = 60s)
    {
        waitFor(QStringLiteral("bar \"Accept\" .*"), from, bound);
        QPoint const accept = centreOf(QStringLiteral("bar"), QStringLiteral("Accept"), from);
        ASSERT_FALSE(HasFailure()) << "echo's offer did not come back";
        drawn();
        screenshot(screenshotName);
        qsizetype const mark = lines.size();
        click(accept);
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QLineEdit Select Destination\" .*"), mark, 20s).hasMatch())
            << "no destination panel";
        key(QStringLiteral("ctrl+a"));
        type(folder);
        key(QStringLiteral("Return"));
    }

    // Holds every file echo sends at that byte of it until a new hold, once the demo service has
    // said it does.
    void holdEchosSendsAt(long long byte)
    {
        QByteArray const number = QByteArray::number(byte);
        service.write("hold-echo-sends " + number + '\n');
        QByteArray const answer = "demo service: echo's sends held at " + number;
        bool held = false;
        appframe::test::pumpUntil(
            [&] {
                service.waitForReadyRead(20);
                while (!held && service.canReadLine())
                    held = service.readLine().trimmed() == answer;
                return held || service.state() != QProcess::Running;
            },
            20s);
        ASSERT_TRUE(held) << "the demo service did not hold echo's sends";
    }

    // The part of the screen the window with that title shows, in a picture of the whole screen
    // taken now under the name.
    QImage windowPicture(QString const& title, QString const& name)
    {
        QRect const window = windowNamed(title);
        EXPECT_FALSE(window.isEmpty()) << "no window \"" << title.toStdString() << "\" on the screen";
        screenshot(name);
        return QImage(QDir(shots).filePath(name + QStringLiteral(".png"))).copy(window);
    }

    static void drawn() { appframe::test::pumpUntil([] { return false; }, 300ms); }

    // The conversation's Voice & SMS ▸ Start Voice Conversation calls echo, who answers; the
    // centre of the call window's End button, or a failure.
    QPoint callEcho(QString const& menuShot)
    {
        qsizetype mark = lines.size();
        click(friends.value(QStringLiteral("echo")), 1, 2);
        EXPECT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput echo\" .*"), mark).hasMatch()) << "no conversation with echo";
        // The item as reported, without its "&".
        QPoint const voice = placedItem(QStringLiteral("echo"), QStringLiteral("toolbar"), QStringLiteral("Voice  SMS"), mark);
        if (HasFailure())
            return {};
        mark = lines.size();
        click(voice);
        QPoint const start = centreOf(QStringLiteral("menu"), QStringLiteral("Start Voice Conversation"), mark);
        if (HasFailure())
            return {};
        drawn();
        screenshot(menuShot);
        mark = lines.size();
        click(start);
        EXPECT_TRUE(waitFor(QStringLiteral("call \"[^\"]*\" Connected .*"), mark, 30s).hasMatch()) << "the call did not connect";
        return HasFailure() ? QPoint() : centreOf(QStringLiteral("button"), QStringLiteral("End"), mark);
    }

    QHash<QString, QPoint> friends;
};

// How many colours the picture shows.
qsizetype distinctColours(QImage const& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    return colours.size();
}

// How many pixels of the picture, within the rectangle, are of a strong red.
int redPixels(QImage const& picture, QRect const& within)
{
    int red = 0;
    QRect const area = within.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor const pixel = picture.pixelColor(x, y); pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100)
                ++red;
    return red;
}

TEST_F(RealInputRoadSteps, AFileSentToEchoComesBackIntoTheFolderChosenAndBothTransfersComplete)
{
    // Every byte value, so that a text or line-end conversion on the way would show.
    QByteArray content;
    for (int i = 0; i < 20000; ++i)
        content += char(i * 7 % 256);
    QString const name = QStringLiteral("road file.bin");
    QString const outbox = profile.path(QStringLiteral("outbox")), inbox = profile.path(QStringLiteral("inbox"));
    ASSERT_TRUE(QDir().mkpath(outbox) && QDir().mkpath(inbox));
    QFile file(QDir(outbox).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    // Send File… opens the file panel with the keyboard in its name field; the path typed there
    // and Return send the file.
    qsizetype mark = lines.size();
    chooseFromContextMenu(QStringLiteral("echo"), QStringLiteral("Send File…"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"QLineEdit Send File\" .*"), mark, 20s).hasMatch()) << "no file panel";
    drawn();
    screenshot(QStringLiteral("road-steps-1-file-panel"));
    mark = lines.size();
    type(file.fileName());
    key(QStringLiteral("Return"));

    // echo takes it and offers it back: Accept in the conversation asks where to save it, and the
    // folder typed there takes the copy.
    acceptEchosCopyInto(inbox, mark, QStringLiteral("road-steps-2-offer"));
    ASSERT_FALSE(HasFatalFailure());

    // Both transfers complete, and the copy has the same bytes.
    QStringList const complete = {QStringLiteral("Sent to echo: Complete"), QStringLiteral("Received from echo: Complete")};
    ASSERT_TRUE(reported([&] { return transfers() == complete; }, 30s))
        << "the transfers did not both complete: " << transfers().join(u',').toStdString();
    QFile copy(QDir(inbox).filePath(name));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << "nothing arrived in the folder chosen";
    EXPECT_EQ(copy.readAll(), content);

    // Window ▸ File Transfers shows both.
    mark = lines.size();
    ASSERT_TRUE(chooseMenuItemOf(QStringLiteral("Friends"), QStringLiteral("Window"), QStringLiteral("File Transfers")));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"\\S+ File Transfers\" .*"), mark, 20s).hasMatch()) << "no File Transfers window";
    drawn();
    screenshot(QStringLiteral("road-steps-3-file-transfers"));
}

TEST_F(RealInputRoadSteps, ABigFileComingBackFromEchoMovesItsBarAndItsStopEndsItWithinASecondLeavingNothing)
{
    // 800 MB, sparse, so that it is made at once.
    long long const size = 800LL * 1000 * 1000;
    QString const name = QStringLiteral("big.bin");
    QString const outbox = profile.path(QStringLiteral("outbox")), inbox = profile.path(QStringLiteral("inbox"));
    ASSERT_TRUE(QDir().mkpath(outbox) && QDir().mkpath(inbox));
    QFile file(QDir(outbox).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    // echo's copy stops a quarter of the way in until the test lets it go on, however fast the
    // machine moves it.
    holdEchosSendsAt(size / 4);
    ASSERT_FALSE(HasFatalFailure());

    // The conversation's toolbar Send File, the path typed into its panel and Return.
    qsizetype mark = lines.size();
    click(friends.value(QStringLiteral("echo")), 1, 2);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*echo[^\"]*\" .*"), mark).hasMatch())
        << "no conversation with echo";
    QPoint const sendFile = placedItem(QStringLiteral("echo"), QStringLiteral("toolbar"), QStringLiteral("Send File"), mark);
    ASSERT_FALSE(HasFailure()) << "no Send File item";
    mark = lines.size();
    click(sendFile);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"[^\"]* Send File\" .*"), mark, 20s).hasMatch()) << "no file panel";
    drawn();
    mark = lines.size();
    type(file.fileName());
    key(QStringLiteral("Return"));

    // The copy echo offers back once the whole file has reached it, which on a busy machine takes
    // a while.
    acceptEchosCopyInto(inbox, mark, QStringLiteral("big-file-1-offer"), 150s);
    ASSERT_FALSE(HasFatalFailure());

    // The incoming row's bar moves: a value up to the quarter, and past it once the hold is moved
    // to the half, each drawn as it came.
    auto incoming = [&] { return transferRows().value(1); };
    ASSERT_TRUE(reported([&] { return incoming().bar > 0 && incoming().bar <= 25 && !incoming().stop.isNull(); }, 120s))
        << "the incoming row showed no progress: " << transfers().join(u',').toStdString();
    int const first = incoming().bar;
    drawn();
    screenshot(QStringLiteral("big-file-2-coming-in"));
    holdEchosSendsAt(size / 2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reported([&] { return incoming().bar > first; }, 20s)) << "the bar stood at " << first;
    drawn();
    screenshot(QStringLiteral("big-file-3-bar-moved"));

    // Its Stop, with the copy held at the half, ends it within a second, and nothing of it stays
    // in the folder.
    QRect const stop = incoming().stop;
    ASSERT_FALSE(stop.isNull()) << "the incoming row had no Stop to click: " << transfers().join(u',').toStdString();
    ASSERT_TRUE(clickTaken(QStringLiteral("File Transfers"), stop.center())) << "the program was given no click on the Stop";
    EXPECT_TRUE(reported([&] { return incoming().status == u"Received from echo: Canceled"; }, 1s))
        << "the row read " << incoming().status.toStdString() << " a second after its Stop";
    EXPECT_TRUE(reported([&] { return QDir(inbox).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 5s))
        << "left in the folder: " << QDir(inbox).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    drawn();
    screenshot(QStringLiteral("big-file-4-stopped"));
}

TEST_F(RealInputRoadSteps, WanderersWebcamOpensFromItsMenuAfterTheWarningAndShowsAMovingPicture)
{
    // View Webcam… first warns; its OK opens the webcam window.
    qsizetype mark = lines.size();
    chooseFromContextMenu(QStringLiteral("wanderer"), QStringLiteral("View Webcam…"));
    ASSERT_FALSE(HasFatalFailure());
    QPoint const ok = placedItem(QStringLiteral("Webcam"), QStringLiteral("button"), QStringLiteral("OK"), mark);
    ASSERT_FALSE(HasFailure()) << "no warning before the webcam";
    drawn();
    screenshot(QStringLiteral("road-steps-4-webcam-warning"));
    mark = lines.size();
    click(ok);

    // The picture moves: two pictures of the window some frames apart differ, and each shows
    // many colours (not a black or a uniform window).
    QRegularExpressionMatch const shown = waitFor(QStringLiteral("pictures \"([^\"]*Webcam)\" \\d+"), mark, 30s);
    ASSERT_TRUE(shown.hasMatch()) << "the webcam window drew no pictures";
    QString const title = shown.captured(1);
    ASSERT_TRUE(reported([&] { return picturesDrawn(title) >= 3; }, 20s)) << "the webcam window drew " << picturesDrawn(title);
    QImage const first = windowPicture(title, QStringLiteral("road-steps-5-webcam"));
    int const later = picturesDrawn(title) + 4;
    EXPECT_TRUE(reported([&] { return picturesDrawn(title) >= later; }, 20s)) << "the picture did not move on";
    QImage const second = windowPicture(title, QStringLiteral("road-steps-6-webcam-later"));
    ASSERT_FALSE(first.isNull() || second.isNull());
    EXPECT_NE(first, second) << "the picture stood still";
    for (QImage const& picture : {first, second})
        EXPECT_GT(distinctColours(picture), 200) << "the window shows no picture";
}

TEST_F(RealInputRoadSteps, ACallToEchoFromTheConversationsToolbarConnectsAndEndsWithTheEndButton)
{
    // echo answers: the call window says so, and End ends the call.
    QPoint const end = callEcho(QStringLiteral("road-steps-7-voice-menu"));
    ASSERT_FALSE(HasFailure());
    QRect const button(end - QPoint(25, 8), QSize(50, 16));
    drawn();
    screenshot(QStringLiteral("road-steps-8-call"));
    EXPECT_GT(redPixels(QImage(QDir(shots).filePath(QStringLiteral("road-steps-8-call.png"))), button), 200) << "no red End button";
    qsizetype const mark = lines.size();
    click(end);
    EXPECT_TRUE(waitFor(QStringLiteral("call \"Conversation Ended\" Length: .*"), mark, 20s).hasMatch()) << "the call did not end";
    drawn();
    screenshot(QStringLiteral("road-steps-9-call-ended"));
    EXPECT_LT(redPixels(QImage(QDir(shots).filePath(QStringLiteral("road-steps-9-call-ended.png"))), button), 20)
        << "the End button stayed";
}

// During the call with echo, Preferences ▸ Voice & Calls ▸ Make a Test Call reaches echo, who is
// busy: its 486 ends the test call at once with the busy wording, and the call with echo goes on
// past the time after which missing packets are reported, with no alert and no note on it.
TEST_F(RealInputRoadSteps, ATestCallDuringTheCallWithEchoIsBusyAtOnceAndTheCallGoesOn)
{
    QPoint const end = callEcho(QStringLiteral("road-steps-busy-1-voice-menu"));
    ASSERT_FALSE(HasFailure());
    qsizetype const calling = lines.size();
    ASSERT_TRUE(chooseMenuItemOf(QStringLiteral("Friends"), QStringLiteral("Parlane"), QStringLiteral("Preferences…")));
    QPoint const pane = placedItem(QStringLiteral("demo: General"), QStringLiteral("toolbar"), QStringLiteral("Voice  Calls"), calling);
    ASSERT_FALSE(HasFailure());
    qsizetype mark = lines.size();
    click(pane);
    // The report drops the title's "&".
    ASSERT_TRUE(waitFor(QStringLiteral("window \"demo: Voice  Calls\" .*"), mark, 20s).hasMatch()) << "no Voice & Calls pane";
    QPoint const testCall = centreOf(QStringLiteral("button"), QStringLiteral("Make a Test Call"), mark);
    ASSERT_FALSE(HasFailure());
    drawn();
    screenshot(QStringLiteral("road-steps-busy-2-voice-pane"));

    // The proxy passes echo's 486 on at once, and the busy wording follows within 2 seconds.
    QString const proxyLog = profile.path(QStringLiteral("demo/voice/kamailio.log"));
    auto const refused = [&] {
        QFile log(proxyLog);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("passes reply 486 INVITE");
    };
    ASSERT_FALSE(refused());
    mark = lines.size();
    auto const clicked = std::chrono::steady_clock::now();
    click(testCall);
    ASSERT_TRUE(reported(refused, 10s)) << "echo did not refuse the test call busy";
    auto const answered = std::chrono::steady_clock::now();
    EXPECT_LT(answered - clicked, 5s) << "echo's answer took that long";
    EXPECT_TRUE(waitFor(QStringLiteral("alert \"The line is busy\\.\" .*"), mark, 10s).hasMatch()) << "the busy wording never showed";
    EXPECT_LT(std::chrono::steady_clock::now() - answered, 2s) << "the busy wording came late";
    EXPECT_TRUE(waitFor(QStringLiteral("call \"Call Ended\" .*"), mark, 5s).hasMatch()) << "the test call did not end";
    drawn();
    screenshot(QStringLiteral("road-steps-busy-3-busy"));
    // Its OK, which has the keyboard, takes it away.
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton \" .*"), mark, 5s).hasMatch()) << "the alert did not take the keyboard";
    key(QStringLiteral("Return"));

    // Past the inputs' time without packets, the call with echo is on and nothing was said of it.
    appframe::test::pumpUntil([] { return false; }, 10s);
    readLines();
    EXPECT_EQ(matching(QStringLiteral("alert \"(.*)\" .*"), mark).size(), 1) << "an alert beside the busy wording";
    EXPECT_TRUE(matching(QStringLiteral("callnote .*"), mark).isEmpty()) << "a note on a call";
    screenshot(QStringLiteral("road-steps-busy-4-still-on"));
    mark = lines.size();
    ASSERT_TRUE(clickTaken(QStringLiteral("echo"), end));  // the call window, titled as the conversation
    QRegularExpressionMatch const ended = waitFor(QStringLiteral("call \"Conversation Ended\" Length: (\\d+):(\\d+)"), mark, 20s);
    ASSERT_TRUE(ended.hasMatch()) << "the call with echo was not on";
    EXPECT_GE(ended.captured(1).toInt() * 60 + ended.captured(2).toInt(), 10) << "the call with echo ended early";
    drawn();
    screenshot(QStringLiteral("road-steps-busy-5-call-ended"));
}

TEST_F(RealInputRoadSteps, ANumberNoOneHasDialledOnTheDialPadEndsAtOnceWithAnAlert)
{
    activate(QStringLiteral("Friends"));
    qsizetype mark = lines.size();
    ASSERT_TRUE(chooseMenuItem(QStringLiteral("File"), QStringLiteral("New Phone Call…")));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField New Phone Call\" .*"), mark, 20s).hasMatch()) << "no dial pad";
    type(QStringLiteral("4085550199"));
    mark = lines.size();
    key(QStringLiteral("Return"));
    // The call ends at once, and the alert on its window says why.
    EXPECT_TRUE(waitFor(QStringLiteral("call \"Call Ended\" .*"), mark, 10s).hasMatch()) << "the call did not end";
    EXPECT_TRUE(waitFor(QStringLiteral("alert \"[^\"]*could not connect to this number\\.\" .*"), mark, 5s).hasMatch())
        << "no alert that the number was not reached";
    drawn();
    screenshot(QStringLiteral("road-steps-10-not-found"));
}

}  // namespace
