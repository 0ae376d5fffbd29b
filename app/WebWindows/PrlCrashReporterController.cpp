#include "app/WebWindows/PrlCrashReporterController.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Application/PrlLaunchOptions.h"
#include "app/Application/PrlMainController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Utility/PrlStringAdditions.h"
#include "app/WebWindows/PrlCrashLog.h"
#include "app/WebWindows/PrlReportDialog.h"
#include "platform/appframe/Bundle.h"
#include "platform/urlloading/UrlLoader.h"

using PrlStringAdditions::stringByEncodingIllegalURLCharacters;

namespace {

// A crash log larger than this is no log of ours.
constexpr qint64 largestLog = 4 * 1024 * 1024;

} // namespace

PrlCrashReporterController::PrlCrashReporterController(PrlPreferences& preferences, Setup setup)
    : m_preferences(preferences), m_setup(std::move(setup))
{
    findLog();
}

PrlCrashReporterController::~PrlCrashReporterController() = default;

PrlCrashReporterController* PrlCrashReporterController::makeForProgram()
{
    appframe::Bundle& bundle = appframe::Bundle::main();
    QString const shortVersion = bundle.objectForInfoKey(QStringLiteral("CFBundleShortVersionString")).toString();
    QString const build = bundle.objectForInfoKey(QStringLiteral("CFBundleVersion")).toString();
    return new PrlCrashReporterController(
        PrlPreferences::sharedPreferences(),
        {PrlCrashLog::folder(), bundle.objectForInfoKey(QStringLiteral("CFBundleName")).toString(),
         PrlCrashLog::versionText(shortVersion, build), PrlMainController::numericVersionString(shortVersion, build),
         bundle.localizedString(QStringLiteral("https://logs.orvane.net"), {}, QStringLiteral("URLs"))});
}

void PrlCrashReporterController::findLog()
{
    QDir const folder(m_setup.folder);
    QStringList names = folder.entryList({m_setup.name + QStringLiteral("_*")}, QDir::Files, QDir::Name);
    names.removeIf([this](QString const& name) { return !name.startsWith(m_setup.name + u'_'); });  // no wildcard in the name
    if (m_setup.name.isEmpty() || names.isEmpty())
        return;
    std::sort(names.begin(), names.end());
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        QFile::remove(folder.filePath(names[i]));
    m_logPath = folder.filePath(names.last());
    QFile file(m_logPath);
    if (file.open(QIODevice::ReadOnly) && file.size() <= largestLog)
        m_logContent = QString::fromUtf8(file.readAll()).trimmed();
    if (!m_logContent.contains(m_setup.versionText)) {
        QFile::remove(m_logPath);
        m_logPath.clear();
        m_logContent.clear();
    }
}

void PrlCrashReporterController::makeWindow()
{
    auto* const window = new PrlReportDialog([this] { dontSend(); });
    m_window.reset(window);
    appframe::Bundle& bundle = m_preferences.bundle();
    window->setObjectName(QStringLiteral("CrashReporter"));
    window->setWindowTitle(bundle.localizedString(QStringLiteral("Crash Reporter")));
    auto* const layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(bundle.localizedString(QStringLiteral("Parlane quit unexpectedly the last time it was used. "
                                                                       "Please help us by sending this report."))));
    layout->addWidget(new QLabel(bundle.localizedString(QStringLiteral("Comments:"))));
    m_comments = new QPlainTextEdit(window);
    layout->addWidget(m_comments);
    m_log = new QPlainTextEdit(window);
    m_log->setPlainText(m_logContent);
    layout->addWidget(m_log, 1);
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    m_dontSend = new QPushButton(bundle.localizedString(QStringLiteral("Don't Send")), window);
    m_send = new QPushButton(bundle.localizedString(QStringLiteral("Send")), window);
    m_send->setDefault(true);
    buttons->addWidget(m_dontSend);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, &PrlCrashReporterController::sendCrashLog);
    connect(m_dontSend, &QPushButton::clicked, this, &PrlCrashReporterController::dontSend);
}

void PrlCrashReporterController::showReporterIfCrashed()
{
    if (m_logPath.isEmpty() || !QFile::exists(m_logPath)) {
        end();
        return;
    }
    makeWindow();
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->exec();
}

void PrlCrashReporterController::sendCrashLog()
{
    QString country = m_preferences.homeCountry();
    if (country.isEmpty())
        country = QStringLiteral("us");
    QString const address = QStringLiteral("%1/upload?intl=%2&f=Parlane.log&bn=%3&r=%4&vid=%5")
                                .arg(m_setup.uploadServer, stringByEncodingIllegalURLCharacters(country),
                                     stringByEncodingIllegalURLCharacters(m_setup.numericVersion),
                                     stringByEncodingIllegalURLCharacters(m_comments->toPlainText().trimmed()),
                                     QString::number(kPrlVendorID));
    platform::urlloading::UrlRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    request.method = "POST";
    request.cachePolicy = platform::urlloading::CachePolicy::ReloadIgnoringCache;
    request.timeLimit = std::chrono::seconds(10);
    request.headers.append({QByteArray("Content-type"), QByteArray("text/plain")});
    request.body = m_log->toPlainText().toUtf8();
    request.handlesCookies = false;
    m_loader = std::make_unique<platform::urlloading::UrlLoader>();
    m_loader->load(request, {.response = {},
                             .data = {},
                             .finished = [this] {
                                 QFile::remove(m_logPath);
                                 end();
                             },
                             .failed = [this](platform::urlloading::UrlLoadError const&) { end(); }});
    m_window->done(QDialog::Accepted);
    m_window->hide();
}

void PrlCrashReporterController::dontSend()
{
    QFile::remove(m_logPath);
    if (m_window) {
        m_window->done(QDialog::Rejected);
        m_window->hide();
    }
    end();
}

void PrlCrashReporterController::end()
{
    if (std::exchange(m_ended, true))
        return;
    emit ended();
    deleteLater();
}
