#pragma once
// Everything the program logs while a test looks: the foundation's root logger at its most
// verbose level and every Qt category with its debug lines on.

#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <mutex>

#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Log/NyxLogSimpleLayout.h"

// Everything logged while it lives, by the foundation's root logger at its most verbose level
// and by every Qt category with its debug lines on.
class EverythingLogged : public NyxLogAppender {
public:
    EverythingLogged()
    {
        setLayout(new NyxLogSimpleLayout());
        root->setLevel(NyxLogLevel::All);
        root->addAppender(NyxSharedPtr<NyxLogAppender>(this));
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        s_logged = this;
        m_previous = qInstallMessageHandler(&EverythingLogged::qtLine);
    }
    void stop()
    {
        qInstallMessageHandler(m_previous);
        s_logged = nullptr;
        QLoggingCategory::setFilterRules(QString());
        root->removeAppender(NyxSharedPtr<NyxLogAppender>(this));
        root->setLevel(m_level);
    }
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override
    {
        std::lock_guard lock(m_mutex);
        m_text += QString::fromUtf8(bytes->data(), bytes->length());
    }
    void close() override {}
    QString text()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    // Lines of any thread: a writer thread logs too.
    static void qtLine(QtMsgType, QMessageLogContext const&, QString const& line)
    {
        if (EverythingLogged* const logged = s_logged) {
            std::lock_guard lock(logged->m_mutex);
            logged->m_text += line + u'\n';
        }
    }
    static inline std::atomic<EverythingLogged*> s_logged = nullptr;
    NyxSharedPtr<NyxLogLogger> const root = NyxLog::rootLogger();
    NyxLogLevel const m_level = root->level();
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QString m_text;
};

