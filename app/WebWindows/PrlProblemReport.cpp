#include "app/WebWindows/PrlProblemReport.h"
#include "app/WebWindows/PrlReportDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStandardItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>

#include "app/Application/PrlLaunchOptions.h"
#include "app/Application/PrlMainController.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/PrlAlert.h"
#include "app/Users/PrlAppUser.h"
#include "app/Utility/PrlStringAdditions.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/urlloading/UrlLoader.h"

using PrlStringAdditions::stringByEncodingIllegalURLCharacters;

Q_LOGGING_CATEGORY(problemReportLog, "parlane.problemreport")

namespace {

QString localized(QString const& text) { return appframe::Bundle::main().localizedString(text); }

QString const zipProgram = QStringLiteral("/usr/bin/zip");
constexpr qint64 largestArchive = 64 * 1024 * 1024;

} // namespace

PrlProblemReportEnvironment PrlProblemReportEnvironment::program()
{
    PrlPreferences& preferences = PrlPreferences::sharedPreferences();
    PrlMainController* const main = PrlMainController::sharedController();
    QString const logs = appframe::libraryFolder(QStringLiteral("Logs"));
    PrlAppUser& account = PrlAppUser::currentAppUser();
    return {
        .isLoggingOff = [main] { return main && main->loggingLevel() == NyxLogLevel::Off; },
        .switchLoggingOn =
            [&preferences] {
                preferences.setLogLevel(QStringLiteral("all"));
                NyxLog::rootLogger()->setLevel(NyxLogLevel::Debug);
                preferences.setObject(true, QStringLiteral("EnableRMPLogging"), preferences.appDomain());
                if (PrlMediaSession* const media = PrlMediaSession::shared())
                    media->setIsLogging(true);
            },
        .categories = [] {
            PrlUserFeedbackCache* const cache = OrvContentController::sharedController().userFeedbackCache();
            return cache ? cache->categories() : QList<PrlUserFeedbackCategory>();
        },
        .uploadServer = appframe::Bundle::main().localizedString(QStringLiteral("https://logs.orvane.net"), {}, QStringLiteral("URLs")),
        .numericVersion = main ? main->numericVersionString() : QString(),
        .country = preferences.homeCountry(),
        .logFiles = {preferences.logPath(), logs + QStringLiteral("/prl_rmp_0.log"), logs + QStringLiteral("/prl_rmp_1.log")},
        .addLoginCookies =
            [&account](platform::urlloading::UrlRequest& request) {
                if (!account.cookies().isEmpty())
                    PrlRequest::configureOrvaneCookies(request, account);
            },
        .temporaryFolder = {},
    };
}

// ---- the submitter

PrlProblemReportSubmitter::PrlProblemReportSubmitter(PrlProblemReportEnvironment environment, QString description, QString category,
                                                     QString subCategory)
    : m_environment(std::move(environment)), m_description(std::move(description)), m_category(std::move(category)),
      m_subCategory(std::move(subCategory)), m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

PrlProblemReportSubmitter::~PrlProblemReportSubmitter() = default;

void PrlProblemReportSubmitter::go()
{
    // Private to the user; removed with the submitter.
    m_folder = m_environment.temporaryFolder.isEmpty()
                   ? std::make_unique<QTemporaryDir>()
                   : std::make_unique<QTemporaryDir>(QDir(m_environment.temporaryFolder).filePath(QStringLiteral("report-XXXXXX")));
    QDir const temporary(m_folder->path());
    if (!m_folder->isValid() || !temporary.mkdir(m_uuid)) {
        end();
        return;
    }
    QString const report = temporary.filePath(m_uuid);
    if (!m_description.isEmpty()) {
        if (std::optional<QString> const failure = appframe::replaceFile(report + QStringLiteral("/report.txt"), m_description.toUtf8())) {
            qCWarning(problemReportLog, "the problem report was not sent: its description could not be written (%s)", qPrintable(*failure));
            end();
            return;
        }
    }
    // Links: zip follows them, so the archive holds the logs' contents.
    for (QString const& log : m_environment.logFiles)
        if (QFileInfo::exists(log))
            QFile::link(log, report + u'/' + QFileInfo(log).fileName());
    m_zip = new QProcess(this);
    m_zip->setWorkingDirectory(temporary.path());
    m_zip->setProgram(zipProgram);
    m_zip->setArguments({QStringLiteral("-qr9"), m_uuid + QStringLiteral(".zip"), m_uuid});
    connect(m_zip, &QProcess::finished, this, &PrlProblemReportSubmitter::zipDidTerminate);
    connect(m_zip, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end();
    });
    m_zip->start();
}

void PrlProblemReportSubmitter::zipDidTerminate()
{
    QFile archive(QDir(m_folder->path()).filePath(m_uuid + QStringLiteral(".zip")));
    if (!archive.open(QIODevice::ReadOnly) || archive.size() > largestArchive) {
        qCInfo(problemReportLog, "the problem report could not be packed: %s", qPrintable(QString::fromUtf8(m_zip->readAllStandardError())));
        end();
        return;
    }
    QString const country = m_environment.country.isEmpty() ? QStringLiteral("us") : m_environment.country;
    QString summary = m_description.trimmed();
    if (summary.size() > summaryLength)
        summary = summary.left(summaryLength) + QStringLiteral("...");
    // The identifiers come from the feed: encoded, so that they cannot add query keys.
    QString const category = m_category.isEmpty() ? QString() : QStringLiteral("&ctg=") + stringByEncodingIllegalURLCharacters(m_category);
    QString const subCategory =
        m_subCategory.isEmpty() ? QString() : QStringLiteral("&sctg=") + stringByEncodingIllegalURLCharacters(m_subCategory);
    QString const address = QStringLiteral("%1/upload?intl=%2&f=report.zip&bn=%3&r=%4&fr=0%5%6&vid=%7")
                                .arg(m_environment.uploadServer, stringByEncodingIllegalURLCharacters(country),
                                     stringByEncodingIllegalURLCharacters(m_environment.numericVersion),
                                     stringByEncodingIllegalURLCharacters(summary), category, subCategory,
                                     QString::number(kPrlVendorID));
    platform::urlloading::UrlRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    request.method = "POST";
    request.cachePolicy = platform::urlloading::CachePolicy::ReloadIgnoringCache;
    request.timeLimit = std::chrono::seconds(30);
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/zip")});
    request.body = archive.readAll();
    request.handlesCookies = false;
    if (m_environment.addLoginCookies)
        m_environment.addLoginCookies(request);
    m_loader = std::make_unique<platform::urlloading::UrlLoader>();
    m_loader->load(request, {.response = {}, .data = {}, .finished = [this] { end(); },
                             .failed = [this](platform::urlloading::UrlLoadError const& error) {
                                 qCInfo(problemReportLog, "the problem report was not sent: %s", qPrintable(error.text));
                                 end();
                             }});
}

void PrlProblemReportSubmitter::end()
{
    if (std::exchange(m_ended, true))
        return;
    m_folder.reset();  // the report folder and the archive go
    emit ended();
    deleteLater();
}

// ---- the window

PrlReportProblemWindowController::PrlReportProblemWindowController(PrlProblemReportEnvironment environment)
    : m_environment(std::move(environment))
{
}

PrlReportProblemWindowController::~PrlReportProblemWindowController() = default;

PrlReportProblemWindowController& PrlReportProblemWindowController::sharedController()
{
    static QPointer<PrlReportProblemWindowController> shared;
    if (!shared)
        shared = new PrlReportProblemWindowController(PrlProblemReportEnvironment::program());
    return *shared;
}

void PrlReportProblemWindowController::showProblemReporter()
{
    if (m_environment.isLoggingOff && m_environment.isLoggingOff()) {
        QString const informative =
            localized(QStringLiteral("To help us track down the problem, we need to save diagnostic information into some log files.  "
                                     "These logs may contain personally identifiable information.  Orvane! will only use this "
                                     "information to help diagnose and resolve problems, as well as for general product improvement.")) +
            QStringLiteral("\n\n") +
            localized(QStringLiteral("Try to use the feature that is giving you problems and make sure it still doesn't work.  Then select")) +
            QStringLiteral(" \u201c") + localized(QStringLiteral("Report a Problem")) + QStringLiteral("\u201d ") +
            localized(QStringLiteral("from the Help menu again."));
        std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
            localized(QStringLiteral("Thanks for helping us make Parlane even better!")), localized(QStringLiteral("OK")),
            localized(QStringLiteral("Cancel")), {}, informative));
        if (alert->runModal() == appframe::AlertDefaultReturn && m_environment.switchLoggingOn)
            m_environment.switchLoggingOn();
        end();
        return;
    }
    if (!m_window)
        makeWindow();
    if (!m_window->isVisible()) {
        m_categories = m_environment.categories ? m_environment.categories() : QList<PrlUserFeedbackCategory>();
        setupCategories();
        validateSubmitButton();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}


void PrlReportProblemWindowController::makeWindow()
{
    auto* const window = new PrlReportDialog([this] { cancel(); });
    m_window.reset(window);
    window->setObjectName(QStringLiteral("ReportProblem"));
    window->setWindowTitle(localized(QStringLiteral("Report a Problem")));
    auto* const form = new QFormLayout;
    m_category = new QComboBox(window);
    form->addRow(localized(QStringLiteral("Category:")), m_category);
    m_subCategoryLabel = new QLabel(localized(QStringLiteral("Sub Category:")), window);
    m_subCategory = new QComboBox(window);
    form->addRow(m_subCategoryLabel, m_subCategory);
    m_description = new QPlainTextEdit(window);
    QFont small = m_description->font();
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    m_description->setFont(small);
    m_description->document()->setDocumentMargin(4);
    form->addRow(localized(QStringLiteral("Description:")), m_description);
    auto* const layout = new QVBoxLayout(window);
    layout->addLayout(form);
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* const cancelButton = new QPushButton(localized(QStringLiteral("Cancel")), window);
    m_submit = new QPushButton(localized(QStringLiteral("Submit")), window);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_submit);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &PrlReportProblemWindowController::cancel);
    connect(m_submit, &QPushButton::clicked, this, &PrlReportProblemWindowController::submit);
    connect(m_category, &QComboBox::activated, this, [this] {
        setupCategories();
        validateSubmitButton();
    });
    connect(m_subCategory, &QComboBox::activated, this, [this] {
        setupSubCategories();
        validateSubmitButton();
    });
    connect(m_description, &QPlainTextEdit::textChanged, this, &PrlReportProblemWindowController::descriptionChanged);
}

PrlUserFeedbackCategory const* PrlReportProblemWindowController::selectedCategory() const
{
    int const index = m_category->currentData().isValid() ? m_category->currentData().toInt() : -1;
    return index >= 0 && index < m_categories.size() ? &m_categories[index] : nullptr;
}

PrlUserFeedbackCategory const* PrlReportProblemWindowController::selectedSubCategory() const
{
    PrlUserFeedbackCategory const* const category = selectedCategory();
    int const index = m_subCategory->currentData().isValid() ? m_subCategory->currentData().toInt() : -1;
    return category && index >= 0 && index < category->subCategories.size() ? &category->subCategories[index] : nullptr;
}

// Items carry the index of their category; a disabled prompt leads while none is chosen.
void PrlReportProblemWindowController::setupCategories()
{
    int const selected = m_category->currentData().isValid() ? m_category->currentData().toInt() : -1;
    if (m_lastCategory != -2 && selected == m_lastCategory && m_category->count() > 0)
        return;
    m_category->clear();
    if (selected < 0) {
        m_category->addItem(localized(QStringLiteral("Select a Category")));
        qobject_cast<QStandardItemModel*>(m_category->model())->item(0)->setEnabled(false);
    }
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        m_category->addItem(m_categories[i].text, int(i));
        if (i == selected)
            m_category->setCurrentIndex(m_category->count() - 1);
    }
    m_subCategory->clear();
    setupSubCategories();
    m_lastCategory = selected;
}

void PrlReportProblemWindowController::setupSubCategories()
{
    PrlUserFeedbackCategory const* const category = selectedCategory();
    int const selected = m_subCategory->currentData().isValid() ? m_subCategory->currentData().toInt() : -1;
    m_subCategory->clear();
    if (selected < 0) {
        m_subCategory->addItem(localized(QStringLiteral("Select a Sub Category")));
        qobject_cast<QStandardItemModel*>(m_subCategory->model())->item(0)->setEnabled(false);
    }
    bool const several = category && category->subCategories.size() > 1;
    if (several)
        for (qsizetype i = 0; i < category->subCategories.size(); ++i) {
            m_subCategory->addItem(category->subCategories[i].text, int(i));
            if (i == selected)
                m_subCategory->setCurrentIndex(m_subCategory->count() - 1);
        }
    setupSubCategoryHidden(!several);
}

// The window's top edge stays while the row of 25 points comes or goes.
void PrlReportProblemWindowController::setupSubCategoryHidden(bool hidden)
{
    if (m_subCategory->isHidden() == hidden)
        return;
    m_subCategory->setHidden(hidden);
    m_subCategoryLabel->setHidden(hidden);
    int const d = hidden ? -25 : 25;
    if (m_window->isVisible())
        m_window->resize(m_window->width(), m_window->height() + d);
}

void PrlReportProblemWindowController::validateSubmitButton()
{
    PrlUserFeedbackCategory const* const category = selectedCategory();
    m_submit->setEnabled(category && (selectedSubCategory() || category->subCategories.size() <= 1) &&
                         !m_description->toPlainText().isEmpty());
}

// An edit past the limit is taken back, with a beep.
void PrlReportProblemWindowController::descriptionChanged()
{
    QString const text = m_description->toPlainText();
    if (text.size() > largestDescription) {
        QApplication::beep();
        QSignalBlocker const quiet(m_description);
        m_description->setPlainText(m_acceptedText);
        m_description->moveCursor(QTextCursor::End);
    } else {
        m_acceptedText = text;
    }
    validateSubmitButton();
}

void PrlReportProblemWindowController::submit()
{
    PrlUserFeedbackCategory const* const category = selectedCategory();
    PrlUserFeedbackCategory const* const subCategory = selectedSubCategory();
    auto* const submitter = new PrlProblemReportSubmitter(m_environment, m_description->toPlainText(),
                                                          category ? category->identifier : QString(),
                                                          subCategory ? subCategory->identifier : QString());
    submitter->go();
    cancel();
}

void PrlReportProblemWindowController::cancel()
{
    if (m_window)
        m_window->hide();
    end();
}

void PrlReportProblemWindowController::end()
{
    if (std::exchange(m_ended, true))
        return;
    emit ended();
    deleteLater();
}
