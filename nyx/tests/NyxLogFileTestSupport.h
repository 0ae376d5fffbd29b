#pragma once

// Fixtures for the tests of the appenders that write files and of the configurator.

#include "FilesTestSupport.h"
#include "NyxLogTestSupport.h"
#include "nyx/Log/NyxLogFileAppender.h"
#include "nyx/Log/NyxLogFilterAppender.h"
#include "nyx/Log/NyxLogRollingFileAppender.h"

namespace nyxlogtest {

// Registers the file, filter and rolling file appenders after the rest of the framework.
inline void startFileAppenders() {
    static std::once_flag once;
    std::call_once(once, [] {
        startLogging();
        NyxLogFileAppender::nyxInternalInit();
        NyxLogFilterAppender::nyxInternalInit();
        NyxLogRollingFileAppender::nyxInternalInit();
    });
}

// A fresh registry and a scratch directory for each test.
class LogFilesTest : public LogTest {
protected:
    void SetUp() override {
        startFileAppenders();
        LogTest::SetUp();
    }

    filestest::ScratchDirectory scratch;
};

}  // namespace nyxlogtest
