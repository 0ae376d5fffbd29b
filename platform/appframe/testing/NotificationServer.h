#pragma once
// A real notification server for tests: dunst on a private X display and the private session bus,
// with a configuration of its own, driven through dunstctl; stopped when the test ends.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "platform/appframe/testing/PrivateDisplay.h"
#include "platform/appframe/testing/ScratchFolder.h"

namespace appframe::test {

class Dunst {
public:
    bool start(test::PrivateDisplay const& display)
    {
        if (QStandardPaths::findExecutable("dunst").isEmpty())
            return false;
        QFile config(m_scratch.path("dunstrc"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("[global]\n    markup = full\n    show_age_threshold = -1\n");
        config.close();
        m_environment = display.environment();
        m_environment.insert("HOME", m_scratch.path());
        m_environment.insert("XDG_CONFIG_HOME", m_scratch.path());
        m_process.setProcessEnvironment(m_environment);
        m_process.start("dunst", {"-config", m_scratch.path("dunstrc")});
        return m_process.waitForStarted(10000);
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~Dunst() { stop(); }
    QString control(QStringList const& arguments) const
    {
        QProcess ctl;
        ctl.setProcessEnvironment(m_environment);
        ctl.start("dunstctl", arguments);
        ctl.waitForFinished(10000);
        return QString::fromUtf8(ctl.readAllStandardOutput()).trimmed();
    }

private:
    ScratchFolder m_scratch;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

} // namespace appframe::test
