// "Report a Problem": the consent run, the category menus, the description's limit, and the
// report packed with zip and uploaded (the archive opened again with unzip).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "app/UI/PrlAlert.h"
#include "app/WebWindows/PrlProblemReport.h"
#include "app/tests/EverythingLogged.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/LoopbackPeer.h"
#include "testing/SmallFileSystem.h"

using appframe::test::pumpUntil;

namespace {

// Records each POST's path and body into numbered files, and answers 200.
class UploadServer {
public:
    int port = 0;
    // Returns false when python3 is missing, the process does not start or no positive port comes
    // back. A test must call it before environment(), which puts the port into the upload address.
    bool start()
    {
        std::string const python = peer_test::findProgram("python3");
        if (python.empty())
            return false;
        // The script binds port 0, so the system picks a free one, and the number reaches the test
        // through a file that is written as port.tmp and then renamed: a reader polling for "port"
        // cannot find it half written. Requests are numbered by the .path files already there, so
        // the first is 0; HTTPServer handles one request at a time, so two cannot take the same
        // number. The body is saved before the .path file that has() looks for.
        m_dir.write("upload.py",
                    "import http.server, os, sys\n"
                    "folder = sys.argv[1]\n"
                    "class H(http.server.BaseHTTPRequestHandler):\n"
                    "    def do_POST(self):\n"
                    "        body = self.rfile.read(int(self.headers.get('Content-Length') or 0))\n"
                    "        n = len([f for f in os.listdir(folder) if f.endswith('.path')])\n"
                    "        open(os.path.join(folder, '%d.body' % n), 'wb').write(body)\n"
                    "        open(os.path.join(folder, '%d.path' % n), 'w').write(self.path + ' ' + self.headers.get('Content-Type', ''))\n"
                    "        self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers()\n"
                    "    def log_message(self, *a): pass\n"
                    "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                    "open(os.path.join(folder, 'port.tmp'), 'w').write(str(s.server_address[1]))\n"
                    "os.rename(os.path.join(folder, 'port.tmp'), os.path.join(folder, 'port'))\n"
                    "s.serve_forever()\n");
        if (!m_process.start({python, m_dir.file("upload.py"), m_dir.path().string()}))
            return false;
        port = m_process.waitForPortFile(m_dir.file("port"));
        return port > 0;
    }
    // The request target with its query, a space, then the Content-Type header; empty when request
    // n has not come.
    QString path(int n) const { return read(n, "path"); }
    QString bodyFile(int n) const { return QString::fromStdString(m_dir.file(std::to_string(n) + ".body")); }
    bool has(int n) const { return QFile::exists(QString::fromStdString(m_dir.file(std::to_string(n) + ".path"))); }

private:
    QString read(int n, char const* kind) const
    {
        QFile file(QString::fromStdString(m_dir.file(std::to_string(n) + "." + kind)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    peer_test::TempDir m_dir;
    peer_test::PeerProcess m_process;
};

// Option -p sends the bare member to standard output, without names or headers. unzip's complaints
// go to standard error, which is not read, so a member that is missing gives an empty string.
QString unzipped(QString const& archive, QString const& member)
{
    QProcess unzip;
    unzip.start("unzip", {"-p", archive, member});
    unzip.waitForFinished(10000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

PrlUserFeedbackCategory category(QString id, QString text, QList<PrlUserFeedbackCategory> subs = {})
{
    PrlUserFeedbackCategory c;
    c.identifier = std::move(id);
    c.text = std::move(text);
    c.subCategories = std::move(subs);
    return c;
}

class ProblemReport : public ::testing::Test {
protected:
    // The three callbacks read the fixture when they are called, so a test may change loggingOff
    // afterwards; the object given them must not outlive the fixture. The upload address and the
    // log paths are fixed here, with the port as it is at this moment. The logs are only named: a
    // test that wants one packed has to write it.
    PrlProblemReportEnvironment environment()
    {
        return {.isLoggingOff = [this] { return loggingOff; },
                .switchLoggingOn = [this] { loggingOff = false; },
                .categories = [this] { return categories; },
                .uploadServer = QStringLiteral("http://127.0.0.1:%1").arg(server.port),
                .numericVersion = "2.1.0.4507",
                .country = "",
                .logFiles = {model.scratch.path("prl_network.log"), model.scratch.path("prl_rmp_0.log"), model.scratch.path("prl_rmp_1.log")},
                .addLoginCookies = {},
                .temporaryFolder = {}};
    }
    // True once the object has deleted itself, after which the caller's pointer dangles and must
    // not be used. DeferredDelete events are sent by hand, since processing events outside a
    // running exec() does not by itself deliver each deleteLater().
    static bool ends(QObject* object)
    {
        QPointer<QObject> const alive(object);
        return pumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !alive;
        });
    }

    ModelFixture model;
    UploadServer server;
    bool loggingOff = false;
    // One category for each case of the second menu: no sub-category, several, and exactly one.
    // The last identifier holds "&" and "=", which would split the query if they went into it as
    // they are.
    QList<PrlUserFeedbackCategory> categories{category("1", "Sign-in"), category("2", "Calls", {category("21", "Audio"), category("22", "Video")}),
                                              category("a&b=c", "Other", {category("x", "Only")})};
};

TEST_F(ProblemReport, TheReportIsPackedWithTheLogsAndUploadedWithItsEncodedCategories)
{
    ASSERT_TRUE(server.start()) << "python3 missing";
    if (!QFile::exists("/usr/bin/zip") || peer_test::findProgram("unzip").empty())
        GTEST_SKIP() << "zip or unzip missing";
    QFile network(model.scratch.path("prl_network.log"));
    ASSERT_TRUE(network.open(QIODevice::WriteOnly));
    network.write("network log lines\n");
    // Closed before the submitter runs, so the buffered text is on the disk when the log is
    // packed.
    network.close();
    // Two spaces, 161 letters and a newline, 164 characters in all. The query carries it trimmed,
    // and as 161 is one over the 160 it takes, cut to 160 letters with "..." after them;
    // report.txt in the archive must keep all 164.
    QString const description = "  " + QString(161, u'd') + "\n";
    auto* const submitter = new PrlProblemReportSubmitter(environment(), description, "a&b=c", "x y");
    submitter->go();
    ASSERT_TRUE(ends(submitter));
    ASSERT_TRUE(server.has(0));
    EXPECT_EQ(server.path(0), "/upload?intl=us&f=report.zip&bn=2.1.0.4507&r=" + QString(160, u'd') +
                                  "...&fr=0&ctg=a%26b%3Dc&sctg=x+y&vid=100 application/zip")
        << "an identifier cannot add query keys";
    QProcess list;
    // Option -Z1 prints only the member names, one to a line, with a folder's name ending in "/".
    list.start("unzip", {"-Z1", server.bodyFile(0)});
    list.waitForFinished(10000);
    QStringList members = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(members.size(), 3) << members.join(' ').toStdString();  // the folder, the report and the one log there is
    // The folder's name is not known beforehand, so it is found by its trailing slash, which also
    // lets the member names be appended to it directly.
    QString const folder = members.filter(QRegularExpression("/$")).value(0);
    EXPECT_EQ(unzipped(server.bodyFile(0), folder + "report.txt"), description);
    EXPECT_EQ(unzipped(server.bodyFile(0), folder + "prl_network.log"), "network log lines\n") << "the log's content, not a link";

    // Without a category, and with the upload server gone: dropped, and the files still go.
    auto* const unsent = new PrlProblemReportSubmitter(environment(), "short", {}, {});
    QPointer<PrlProblemReportSubmitter> watch(unsent);
    unsent->go();
    ASSERT_TRUE(ends(unsent));
    ASSERT_TRUE(server.has(1));
    // With null identifiers the ctg and sctg keys are left out altogether rather than sent empty,
    // and a short description gets no "...".
    EXPECT_EQ(server.path(1), "/upload?intl=us&f=report.zip&bn=2.1.0.4507&r=short&fr=0&vid=100 application/zip");
}

// A description that cannot be written (the disk the report is packed on is full) is not dropped
// silently: the report is not sent without it, and the log says why.
TEST_F(ProblemReport, ADescriptionThatCannotBeWrittenIsReportedAndNothingSent)
{
    ASSERT_TRUE(server.start()) << "python3 missing";
    parlane_test::SmallFileSystem fs;
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    ASSERT_TRUE(fs.fill());
    PrlProblemReportEnvironment packedOnAFullDisk = environment();
    packedOnAFullDisk.temporaryFolder = QString::fromStdString(fs.root());
    // Created before the submitter so that it catches the failure's message, and stopped before
    // its text is read.
    NyxSharedPtr<EverythingLogged> const lines(new EverythingLogged);
    auto* const submitter = new PrlProblemReportSubmitter(packedOnAFullDisk, "what went wrong", {}, {});
    submitter->go();
    ASSERT_TRUE(ends(submitter));
    lines->stop();
    EXPECT_TRUE(lines->text().contains("its description could not be written")) << qPrintable(lines->text());
    EXPECT_FALSE(server.has(0));
    // Hidden entries are listed too, so a leftover dot file would also fail this; "filler" is what
    // took up the space.
    EXPECT_EQ(QDir(QString::fromStdString(fs.root())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"filler"})
        << "the report's folder goes";
}

TEST_F(ProblemReport, WithLoggingOffTheCommandOnlyAsksForConsent)
{
    // The order matters: button 1 leaves logging off, button 0 switches it on, and the window
    // shown after the loop needs it on.
    for (int button : {1, 0}) {
        loggingOff = true;
        auto* const reporter = new PrlReportProblemWindowController(environment());
        QString informative;
        // showProblemReporter() does not return while the alert is open, so the click is queued
        // first and runs inside the alert's own event loop. The ASSERT leaves only the lambda;
        // without an alert the text stays empty and the check on it below fails.
        QTimer::singleShot(0, [&] {
            auto* const alert = qobject_cast<appframe::Alert*>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            informative = alert->informativeText();
            alert->buttons()[std::size_t(button)]->click();
        });
        reporter->showProblemReporter();
        EXPECT_FALSE(reporter->window()) << "no report window";
        EXPECT_TRUE(informative.contains("Then select \u201cReport a Problem\u201d from the Help menu again."));
        EXPECT_TRUE(ends(reporter));
        EXPECT_EQ(loggingOff, button == 1) << "OK switches logging on";
    }
    auto* const next = new PrlReportProblemWindowController(environment());
    next->showProblemReporter();
    EXPECT_TRUE(next->window()->isVisible()) << "the next use shows the window";
    next->cancel();
    EXPECT_TRUE(ends(next));
}

TEST_F(ProblemReport, TheMenusShowTheSubCategoriesOnlyWhereThereAreSeveralAndSubmitWaitsForAChoice)
{
    auto* const reporter = new PrlReportProblemWindowController(environment());
    reporter->showProblemReporter();
    QComboBox* const menu = reporter->categoryPopUpButton();
    QComboBox* const subMenu = reporter->subCategoryPopUpButton();
    auto const titles = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    EXPECT_EQ(titles(menu), (QStringList{"Select a Category", "Sign-in", "Calls", "Other"}));
    EXPECT_TRUE(subMenu->isHidden());
    EXPECT_FALSE(reporter->submitButton()->isEnabled());

    // With a description in place, the submit button depends on the menus alone until the text is
    // cleared further down.
    reporter->descriptionTextView()->setPlainText("it fails");
    // Setting the index from code does not emit activated(), which Qt keeps for the user's own
    // choice, so it is emitted by hand. Items are found by their text because their indexes shift
    // by one when the prompt is removed.
    auto const choose = [](QComboBox* box, QString const& text) {
        box->setCurrentIndex(box->findText(text));
        emit box->activated(box->currentIndex());
    };
    // Measured while the sub-category row is hidden: the row must add exactly 25 and give it back
    // when it hides again.
    int const height = reporter->window()->height();
    choose(menu, "Calls");
    EXPECT_EQ(titles(menu), (QStringList{"Sign-in", "Calls", "Other"})) << "the prompt goes once a category is chosen";
    EXPECT_FALSE(subMenu->isHidden());
    EXPECT_EQ(reporter->window()->height(), height + 25);
    EXPECT_EQ(titles(subMenu), (QStringList{"Select a Sub Category", "Audio", "Video"}));
    EXPECT_FALSE(reporter->submitButton()->isEnabled()) << "a sub-category is still to be chosen";
    choose(subMenu, "Video");
    EXPECT_TRUE(reporter->submitButton()->isEnabled());
    // "Other" has the single sub-category "Only", so there is nothing to choose and the report can
    // be submitted at once.
    choose(menu, "Other");
    EXPECT_TRUE(subMenu->isHidden()) << "one sub-category hides the row";
    EXPECT_EQ(reporter->window()->height(), height);
    EXPECT_TRUE(reporter->submitButton()->isEnabled());
    // A chosen category is not enough: an empty description disables the button again.
    reporter->descriptionTextView()->clear();
    EXPECT_FALSE(reporter->submitButton()->isEnabled());

    QPlainTextEdit* const text = reporter->descriptionTextView();
    text->setPlainText(QString(PrlReportProblemWindowController::largestDescription, u'x'));
    EXPECT_EQ(text->toPlainText().size(), PrlReportProblemWindowController::largestDescription) << "exactly at the limit";
    // The extra character is inserted at the cursor, as typing would do it, on a text already
    // full; the size must stay as it was.
    text->moveCursor(QTextCursor::End);
    text->insertPlainText("y");
    EXPECT_EQ(text->toPlainText().size(), PrlReportProblemWindowController::largestDescription) << "one more is refused";
    reporter->window()->close();
    EXPECT_TRUE(ends(reporter)) << "closing acts as Cancel";
}

} // namespace
