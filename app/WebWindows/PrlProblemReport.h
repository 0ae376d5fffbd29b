#pragma once
// "Report a Problem": a window where the user picks a category (and a sub-category where the
// category has more than one), describes the problem, and sends it; the description is packed
// with the diagnostic logs into a zip archive (Debian's /usr/bin/zip, run without a shell in a
// private temporary folder) and uploaded. With logging off, the command first asks for consent,
// switches logging on and asks the user to try again. Main thread only.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/ContentFeeds/PrlUserFeedbackCache.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QTemporaryDir;

namespace platform::urlloading {
class UrlLoader;
struct UrlRequest;
}

// What the report takes from the program.
struct PrlProblemReportEnvironment {
    std::function<bool()> isLoggingOff;
    std::function<void()> switchLoggingOn;
    std::function<QList<PrlUserFeedbackCategory>()> categories;
    QString uploadServer;
    QString numericVersion;
    QString country;          // empty: "us"
    QStringList logFiles;     // packed when they exist, under their own names
    // Gives the upload the login cookies while signed in.
    std::function<void(platform::urlloading::UrlRequest&)> addLoginCookies;
    QString temporaryFolder;  // where the report is packed; empty: the system's temporary folder
    static PrlProblemReportEnvironment program();
};

// Packs and uploads one report, then ends itself (deleteLater) and deletes its files; a report
// whose description cannot be written is logged and not sent.
class PrlProblemReportSubmitter : public QObject {
    Q_OBJECT
public:
    PrlProblemReportSubmitter(PrlProblemReportEnvironment environment, QString description, QString category, QString subCategory);
    ~PrlProblemReportSubmitter() override;
    void go();

    static constexpr int summaryLength = 160;

signals:
    void ended();

private:
    void zipDidTerminate();
    void end();

    PrlProblemReportEnvironment m_environment;
    QString m_description, m_category, m_subCategory;
    QString const m_uuid;
    std::unique_ptr<QTemporaryDir> m_folder;
    QProcess* m_zip = nullptr;
    std::unique_ptr<platform::urlloading::UrlLoader> m_loader;
    bool m_ended = false;
};

class PrlReportProblemWindowController : public QObject {
    Q_OBJECT
public:
    explicit PrlReportProblemWindowController(PrlProblemReportEnvironment environment);
    ~PrlReportProblemWindowController() override;
    // Made on first use; gone once the window closes (or after the consent question).
    static PrlReportProblemWindowController& sharedController();

    void showProblemReporter();
    void submit();
    void cancel();

    QDialog* window() const { return m_window.get(); }
    QComboBox* categoryPopUpButton() const { return m_category; }
    QComboBox* subCategoryPopUpButton() const { return m_subCategory; }
    QLabel* subCategoryTextField() const { return m_subCategoryLabel; }
    QPlainTextEdit* descriptionTextView() const { return m_description; }
    QPushButton* submitButton() const { return m_submit; }

    static constexpr int largestDescription = 131072;

signals:
    void ended();

private:
    void makeWindow();
    void setupCategories();
    void setupSubCategories();
    void setupSubCategoryHidden(bool hidden);
    void validateSubmitButton();
    void descriptionChanged();
    PrlUserFeedbackCategory const* selectedCategory() const;
    PrlUserFeedbackCategory const* selectedSubCategory() const;
    void end();

    PrlProblemReportEnvironment m_environment;
    QList<PrlUserFeedbackCategory> m_categories;
    std::unique_ptr<QDialog> m_window;
    QComboBox* m_category = nullptr;
    QComboBox* m_subCategory = nullptr;
    QLabel* m_subCategoryLabel = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_submit = nullptr;
    QString m_acceptedText;  // the description as it stood within the limit
    int m_lastCategory = -2;
    bool m_ended = false;
};
