#pragma once
// A process that a test started ends on SIGTERM as on a quit, with status 0: a fault or a leak
// that the sanitizers report at its end gives it another status, which fails the test that ran it.

#include <gtest/gtest.h>

#include <QProcess>

#include <string>

inline void expectEndsCleanly(QProcess& process, std::string const& name)
{
    if (process.state() != QProcess::NotRunning) {  // only while it runs: a kill of pid 0 would end our own process group
        process.terminate();
        if (!process.waitForFinished(20000)) {
            ADD_FAILURE() << name << " did not end on SIGTERM";
            process.kill();
            process.waitForFinished(10000);
            return;
        }
    }
    bool const exited = process.exitStatus() == QProcess::NormalExit;
    EXPECT_TRUE(exited && process.exitCode() == 0)
        << name << (exited ? " exited with status " : " ended on signal ") << process.exitCode();
}
