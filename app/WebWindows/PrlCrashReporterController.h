#pragma once
// At launch: the crash log of the last run of this version, shown in a modal window that offers
// to send it with the user's comments to the log upload server. Only the newest log is kept; a
// log of another version is deleted unseen. The controller ends itself (deleteLater) once its work
// is done: at once without a log, after Don't Send, or when the upload ends. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class PrlPreferences;
class QDialog;
class QPlainTextEdit;
class QPushButton;

namespace platform::urlloading {
class UrlLoader;
}

class PrlCrashReporterController : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString folder;          // where the crash logs are
        QString name;            // the program's name, the logs' prefix
        QString versionText;     // "<short version> (<build>)"
        QString numericVersion;  // "major.minor.patch.build"
        QString uploadServer;    // the upload server's base address
    };
    // Finds the log.
    PrlCrashReporterController(PrlPreferences& preferences, Setup setup);
    ~PrlCrashReporterController() override;
    // Over the program's bundle, preferences and logs folder.
    static PrlCrashReporterController* makeForProgram();

    QString logPath() const { return m_logPath; }
    QString logContent() const { return m_logContent; }

    // Runs the window modally when there is a log, else ends at once.
    void showReporterIfCrashed();
    void sendCrashLog();
    void dontSend();

    QDialog* window() const { return m_window.get(); }
    QPlainTextEdit* comments() const { return m_comments; }
    QPlainTextEdit* log() const { return m_log; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* dontSendButton() const { return m_dontSend; }

signals:
    void ended();

private:
    void findLog();
    void makeWindow();
    void end();

    PrlPreferences& m_preferences;
    Setup const m_setup;
    QString m_logPath;
    QString m_logContent;
    std::unique_ptr<QDialog> m_window;
    QPlainTextEdit* m_comments = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_dontSend = nullptr;
    std::unique_ptr<platform::urlloading::UrlLoader> m_loader;
    bool m_ended = false;
};
